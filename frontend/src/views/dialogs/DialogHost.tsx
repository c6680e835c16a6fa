// Shows the open dialog, if any.

import type { ViewProps } from '../props';
import { GitDialog } from './GitDialog';
import { HelpDialog } from './HelpDialog';
import { ImportDialog } from './ImportDialog';
import { QuitDialog } from './QuitDialog';
import { RunnerDialog } from './RunnerDialog';
import { ToolsDialog } from './ToolsDialog';
import { VariablesDialog } from './VariablesDialog';
import { WorkspaceDialog } from './WorkspaceDialog';

export function DialogHost(props: ViewProps) {
  switch (props.v.dialog) {
    case 'quit':
      return <QuitDialog {...props} />;
    case 'help':
      return <HelpDialog {...props} />;
    case null:
      return null;
  }
  // The other dialogs work on the loaded workspace.
  if (!props.v.state) return null;
  switch (props.v.dialog) {
    case 'workspace':
      return <WorkspaceDialog {...props} />;
    case 'variables':
      return <VariablesDialog {...props} />;
    case 'import':
      return <ImportDialog {...props} />;
    case 'tools':
      return <ToolsDialog {...props} />;
    case 'runner':
      return <RunnerDialog {...props} />;
    case 'git':
      return <GitDialog {...props} />;
  }
}
