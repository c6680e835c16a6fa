// How a run's outcome is badged in the history, the runner and the response panel: "ERR" when
// it failed without an answer, else its status code. A gRPC result carries the gRPC code, where
// 0 is success and every other code a failure, so it cannot be judged like an HTTP status.

export type Tone = 'good' | 'warn' | 'bad';

export interface StatusBadge {
  text: string;
  tone: Tone;
}

export function statusBadge(status: number, error: string | undefined, grpc: boolean): StatusBadge {
  if (error || (!grpc && !status)) return { text: 'ERR', tone: 'bad' };
  const text = String(status);
  if (grpc) return { text, tone: status === 0 ? 'good' : 'bad' };
  return { text, tone: status < 400 ? 'good' : 'warn' };
}

/** Stream results name their protocol as the method; history entries only know their request. */
export function isGrpc(result: { method?: string; protocol?: string }): boolean {
  return result.method === 'GRPC' || (result.protocol ?? '').toLowerCase() === 'grpc';
}
