import { describe, expect, it } from 'vitest';
import { isGrpc, statusBadge } from './result-status';

describe('status badge', () => {
  it.each([
    ['HTTP 200', 200, undefined, false, { text: '200', tone: 'good' }],
    ['WebSocket handshake', 101, undefined, false, { text: '101', tone: 'good' }],
    ['HTTP 404', 404, undefined, false, { text: '404', tone: 'warn' }],
    ['no answer', 0, '연결하지 못했습니다', false, { text: 'ERR', tone: 'bad' }],
    ['HTTP without status', 0, undefined, false, { text: 'ERR', tone: 'bad' }],
    ['gRPC OK', 0, undefined, true, { text: '0', tone: 'good' }],
    ['gRPC NotFound without a message', 5, undefined, true, { text: '5', tone: 'bad' }],
    ['gRPC failure with a message', 5, 'no such user', true, { text: 'ERR', tone: 'bad' }],
  ])('%s', (_case, status, error, grpc, badge) => {
    expect(statusBadge(status, error, grpc)).toEqual(badge);
  });

  it('recognises gRPC results by the method stream results carry or by the protocol', () => {
    expect([{ method: 'GRPC' }, { protocol: 'grpc' }, { method: 'POST' }, { method: 'SSE', protocol: 'sse' }].map(isGrpc)).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});
