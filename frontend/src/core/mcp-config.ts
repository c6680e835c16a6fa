// The MCP client settings shown in the help dialog. On the desktop the command-line tool sits
// beside the program file; in a browser the web service's own /mcp endpoint is used, with a
// placeholder where the user puts the access key (the key itself is never shown).

export const CLI_NAME = 'Corvane CLI';
export const ACCESS_KEY_PLACEHOLDER = '<웹 접속 키>';

export function desktopMcpConfig(executable: string): string | null {
  if (!executable) return null;
  const cut = Math.max(executable.lastIndexOf('/'), executable.lastIndexOf('\\'));
  const name = executable.slice(cut + 1);
  const tool = CLI_NAME + (name.toLowerCase().endsWith('.exe') ? '.exe' : '');
  const command = executable.slice(0, cut + 1) + tool;
  return JSON.stringify({ mcpServers: { corvane: { command, args: ['mcp'], env: { CORVANE_EXECUTABLE: executable } } } }, null, 2);
}

export function webMcpConfig(origin: string): string | null {
  if (!/^https?:\/\//.test(origin)) return null;
  return JSON.stringify(
    { mcpServers: { 'corvane-web': { url: origin + '/mcp', headers: { Authorization: 'Bearer ' + ACCESS_KEY_PLACEHOLDER } } } },
    null,
    2,
  );
}
