// One cURL command line into one request. Only options that describe the request itself are
// applied; options that would read local files or change transport security are reported.

import type { Auth, Pair, Workspace } from '../core/types';
import { Conversion, emptyWorkspace, formPairs, headerLines, HTTP_METHODS, newRequest, readName, splitUrl } from './context';
import { splitShellWords } from './shell-words';
import { ConversionError } from './types';

const REQUEST_NAME = '가져온 cURL 요청';

export const CURL_ISSUE = {
  localFile: '로컬 파일 본문은 읽지 않았습니다. 개인 원본을 확인하고 본문을 지정하세요.',
  cookieFile: '쿠키 파일은 읽지 않았습니다.',
  kept: '이 cURL 옵션은 적용하지 않고 개인 원본에 보관했습니다.',
  insecure: 'TLS 검증을 끄는 옵션은 적용하지 않았습니다.',
} as const;

const DATA = ['-d', '--data', '--data-raw', '--data-binary', '--data-urlencode'];
const VALUED = [
  '-X',
  '--request',
  '-H',
  '--header',
  ...DATA,
  '-u',
  '--user',
  '--oauth2-bearer',
  '--url',
  '-m',
  '--max-time',
  '-b',
  '--cookie',
];
const ATTACHED = ['-X', '-H', '-d', '-u'];
const IGNORED = ['-s', '--silent', '-S', '--show-error', '--compressed', '-v', '--verbose', '-i', '--include'];
const KEPT = [
  '-F',
  '--form',
  '--form-string',
  '-o',
  '--output',
  '--proxy',
  '-x',
  '--cert',
  '--key',
  '--cacert',
  '--resolve',
  '--connect-timeout',
];

interface DataItem {
  option: string;
  value: string;
}

export function convertCurl(conv: Conversion, commandLine: string, displayName: string): Workspace {
  const words = splitShellWords(commandLine);
  if (!/^curl(?:\.exe)?$/i.test(words[0] ?? '')) throw new ConversionError('curl로 시작하는 단일 요청을 입력하세요.');
  const workspace = emptyWorkspace(readName(conv, displayName, REQUEST_NAME, 'name'));
  let method = '';
  let url = '';
  let toQuery = false;
  let follow = false;
  let timeout = 30000;
  let auth: Auth = { type: 'none' };
  const headers: Pair[] = [];
  const data: DataItem[] = [];

  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    const path = `curl/argv[${i}]`;
    let option = word;
    let value: string | undefined;
    if (word.startsWith('--') && word.includes('=')) {
      option = word.slice(0, word.indexOf('='));
      value = word.slice(word.indexOf('=') + 1);
    } else if (ATTACHED.includes(word.slice(0, 2)) && word.length > 2) {
      option = word.slice(0, 2);
      value = word.slice(2);
    }
    const takeValue = (): string => {
      if (value !== undefined) return value;
      if (i + 1 >= words.length) throw new ConversionError('cURL 옵션 값이 없습니다.');
      return words[++i];
    };
    if (!word.startsWith('-') || word === '-') {
      if (url) throw new ConversionError('여러 URL을 한 요청으로 가져올 수 없습니다.');
      url = word;
    } else if (IGNORED.includes(option)) {
      continue;
    } else if (KEPT.includes(option)) {
      takeValue();
      conv.issue(path, CURL_ISSUE.kept);
    } else if (option === '-k' || option === '--insecure') {
      conv.issue(path, CURL_ISSUE.insecure);
    } else if (option === '-G' || option === '--get') {
      toQuery = true;
    } else if (option === '-I' || option === '--head') {
      method = 'HEAD';
    } else if (option === '-L' || option === '--location') {
      follow = true;
    } else if (VALUED.includes(option)) {
      const v = takeValue();
      switch (option) {
        case '-X':
        case '--request':
          method = v.toUpperCase();
          break;
        case '-H':
        case '--header':
          headers.push(...headerLines(conv, v, path));
          break;
        case '-u':
        case '--user': {
          const colon = v.indexOf(':');
          auth = { type: 'basic', username: colon < 0 ? v : v.slice(0, colon), password: colon < 0 ? '' : v.slice(colon + 1) };
          break;
        }
        case '--oauth2-bearer':
          auth = { type: 'bearer', token: v };
          break;
        case '--url':
          if (url) throw new ConversionError('여러 URL을 한 요청으로 가져올 수 없습니다.');
          url = v;
          break;
        case '-m':
        case '--max-time': {
          const seconds = Number(v);
          if (!v.trim() || !(seconds >= 0.1 && seconds <= 300)) throw new ConversionError('cURL 제한 시간은 0.1~300초 사이여야 합니다.');
          timeout = Math.round(seconds * 1000);
          break;
        }
        case '-b':
        case '--cookie':
          if (v.includes('=')) headers.push({ key: 'Cookie', value: v, enabled: true });
          else conv.issue(path, CURL_ISSUE.cookieFile);
          break;
        default:
          if (v.startsWith('@') && option !== '--data-raw') conv.issue(path, CURL_ISSUE.localFile);
          else data.push({ option, value: v });
      }
    } else {
      throw new ConversionError('지원하지 않는 cURL 옵션이 있습니다. 개인 원본의 옵션을 확인하세요.');
    }
  }

  if (!/^https?:\/\//i.test(url) && !/^\{\{[^{}]+\}\}/.test(url)) throw new ConversionError('HTTP(S) cURL 주소를 확인하세요.');
  const split = splitUrl(url);
  const request = newRequest({
    name: REQUEST_NAME,
    url: split.url,
    query: split.query,
    headers,
    auth,
    settings: { timeout, followRedirects: follow },
  });
  const fields = data.flatMap((item): Pair[] => {
    if (item.option !== '--data-urlencode') return formPairs(item.value);
    const eq = item.value.indexOf('=');
    return [{ key: eq < 0 ? item.value : item.value.slice(0, eq), value: eq < 0 ? '' : item.value.slice(eq + 1), enabled: true }];
  });
  if (toQuery) {
    request.query.push(...fields);
    request.method = method || 'GET';
  } else {
    request.method = method || (data.length > 0 ? 'POST' : 'GET');
    if (data.length > 0) {
      const contentType = headers.find((h) => h.key.toLowerCase() === 'content-type')?.value;
      const joined = data.map((d) => d.value).join('&');
      const raw = data.some((d) => d.option === '--data-raw' || d.option === '--data-binary');
      const formLike = data.every((d) => d.option === '--data-urlencode' || d.value.includes('='));
      if (contentType?.toLowerCase().includes('json')) request.body = { ...request.body, mode: 'json', text: joined };
      else if (!raw && ((formLike && contentType === undefined) || contentType?.toLowerCase() === 'application/x-www-form-urlencoded')) {
        request.body = { ...request.body, mode: 'urlencoded', fields };
      } else {
        request.body = { ...request.body, mode: 'text', text: joined };
        if (contentType === undefined)
          request.headers.push({ key: 'Content-Type', value: 'application/x-www-form-urlencoded', enabled: true });
      }
    }
  }
  if (!HTTP_METHODS.includes(request.method)) throw new ConversionError('지원하지 않는 cURL HTTP 메서드입니다.');
  workspace.requests.push(request);
  return workspace;
}
