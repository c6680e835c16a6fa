// How the page reaches the core's action call. In the desktop window the shell exposes a
// binding object whose Call takes the method name and the parameters as JSON text and answers
// with JSON text; in a browser the web service offers the same actions at POST /rpc behind a
// bearer token that the user entered once for this tab. Everything else in the page talks to a
// Transport only, so tests substitute a recording double. Stateless apart from the injected
// fetch and storage; safe to call concurrently.

export const TOKEN_KEY = 'corvane-token';

export type Params = Record<string, unknown>;

export interface Transport {
  /** True inside the desktop window, where the shell's own methods (pickers, clipboard) exist. */
  readonly desktop: boolean;
  call<T = unknown>(method: string, params?: Params): Promise<T>;
}

/** The object the desktop shell installs on the page's window as `corvaneDesktop`. */
export interface DesktopBinding {
  Call(method: string, params: string): Promise<string>;
}

/** The text of any rejection: Error objects, plain strings and `{message}` objects alike. */
export function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

interface RpcAnswer {
  result?: unknown;
  error?: unknown;
}

export class WebTransport implements Transport {
  readonly desktop = false;

  constructor(
    private readonly fetchFn: typeof fetch,
    private readonly storage: Pick<Storage, 'getItem'>,
    private readonly endpoint = '/rpc',
  ) {}

  async call<T>(method: string, params: Params = {}): Promise<T> {
    let response: Response;
    try {
      response = await this.fetchFn(this.endpoint, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: 'Bearer ' + (this.storage.getItem(TOKEN_KEY) ?? ''),
        },
        body: JSON.stringify({ method, params }),
      });
    } catch {
      // A refused connection or a dropped service reads the same to the user as a bad status.
      throw new Error('앱 연결을 확인하세요.');
    }
    if (!response.ok) {
      throw new Error(response.status === 401 ? '접속 키를 확인하세요.' : '앱 연결을 확인하세요.');
    }
    let answer: RpcAnswer;
    try {
      answer = (await response.json()) as RpcAnswer;
    } catch {
      throw new Error('앱 연결을 확인하세요.');
    }
    if (answer && answer.error !== undefined && answer.error !== null && answer.error !== '') {
      throw new Error(errorMessage(answer.error));
    }
    return answer?.result as T;
  }
}

export class DesktopTransport implements Transport {
  readonly desktop = true;

  constructor(private readonly binding: DesktopBinding) {}

  async call<T>(method: string, params: Params = {}): Promise<T> {
    let text: string;
    try {
      text = await this.binding.Call(method, JSON.stringify(params));
    } catch (error) {
      throw new Error(errorMessage(error), { cause: error });
    }
    return JSON.parse(text) as T;
  }
}

/** The desktop binding when the shell installed one, the web service otherwise. */
export function chooseTransport(win: Window & { corvaneDesktop?: DesktopBinding }): Transport {
  const binding = win.corvaneDesktop;
  if (binding && typeof binding.Call === 'function') return new DesktopTransport(binding);
  return new WebTransport(win.fetch.bind(win), win.sessionStorage);
}
