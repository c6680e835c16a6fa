import type { Workspace } from '../core/types';
import { ConversionError, type PostmanExport } from './types';

export function exportPostman(_workspace: Workspace): PostmanExport {
  throw new ConversionError('Postman 내보내기 변환은 아직 이 버전에 포함되지 않았어요.');
}
