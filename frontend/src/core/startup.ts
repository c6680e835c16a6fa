// The first read of the core's state. The service may still be starting, or the tab may lack
// its access key, so a failed read is tried again every 200 ms, at most 30 more times (about
// six seconds) before the loading screen shows the error and the key field.

import type { Transport } from './transport';
import type { AppState } from './types';

export const STARTUP_RETRIES = 30;
export const STARTUP_RETRY_MS = 200;

export async function loadInitialState(transport: Transport, retries = STARTUP_RETRIES, intervalMs = STARTUP_RETRY_MS): Promise<AppState> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await transport.call<AppState>('get_state');
    } catch (error) {
      if (attempt >= retries) throw error;
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  }
}
