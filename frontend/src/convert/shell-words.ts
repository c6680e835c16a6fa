// Splitting one command line into words the way a POSIX shell does, refusing everything that
// would make it more than a single command (pipes, lists, redirections, substitutions).

import { ConversionError } from './types';

export const SINGLE_COMMAND = '하나의 cURL 요청만 가져올 수 있습니다. 셸 명령과 리다이렉션은 지원하지 않습니다.';
export const UNBALANCED_QUOTES = 'cURL의 따옴표를 확인하세요.';

export function splitShellWords(line: string): string[] {
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let i = 0;
  const end = () => {
    if (inWord) words.push(word);
    word = '';
    inWord = false;
  };
  while (i < line.length) {
    const c = line[i];
    if (c === "'") {
      const close = line.indexOf("'", i + 1);
      if (close < 0) throw new ConversionError(UNBALANCED_QUOTES);
      word += line.slice(i + 1, close);
      inWord = true;
      i = close + 1;
    } else if (c === '"') {
      i++;
      inWord = true;
      for (;;) {
        if (i >= line.length) throw new ConversionError(UNBALANCED_QUOTES);
        const d = line[i];
        if (d === '"') break;
        if (d === '\\' && i + 1 < line.length) {
          const next = line[i + 1];
          if (next === '\n') i += 2;
          else if (next === '\r' && line[i + 2] === '\n') i += 3;
          else {
            word += next;
            i += 2;
          }
          continue;
        }
        word += d;
        i++;
      }
      i++;
    } else if (c === '\\') {
      const next = line[i + 1];
      if (next === '\n') i += 2;
      else if (next === '\r' && line[i + 2] === '\n') i += 3;
      else {
        if (next !== undefined) word += next;
        inWord = true;
        i += 2;
      }
    } else if (/\s/.test(c)) {
      end();
      i++;
    } else if (';|<>`'.includes(c) || (c === '&' && line[i + 1] === '&') || (c === '$' && line[i + 1] === '(')) {
      throw new ConversionError(SINGLE_COMMAND);
    } else {
      word += c;
      inWord = true;
      i++;
    }
  }
  end();
  return words;
}
