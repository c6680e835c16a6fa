import type { Workspace } from '../core/types';
import type { Conversion } from './context';
import { ConversionError, type JsonObject } from './types';

export function convertOpenApi(_conv: Conversion, _doc: JsonObject, _name: string): Workspace {
  throw new ConversionError('OpenAPI 변환은 아직 이 버전에 포함되지 않았어요.');
}
