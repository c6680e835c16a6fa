// The application frame: chooses the screen (loading, welcome or workbench), installs the
// desktop shell's window hooks and the keyboard shortcuts, and shows the notice line and the
// open dialog over everything.

import { useEffect, useState } from 'preact/hooks';
import type { Controller } from '../core/controller';
import { shortcutFor } from '../core/shortcuts';
import { installWindowHooks, type ShellHooks } from '../core/window-hooks';
import { DialogHost } from './dialogs/DialogHost';
import { LeftRail } from './LeftRail';
import { LoadingScreen } from './LoadingScreen';
import { NoticeLine } from './NoticeLine';
import { RequestPanel } from './request/RequestPanel';
import { ResponsePanel } from './response/ResponsePanel';
import { SplitPanels } from './SplitPanels';
import { StatusBar } from './StatusBar';
import { TopBar } from './TopBar';
import { Welcome } from './Welcome';

export type RailTab = 'collection' | 'history';

export function App({ controller }: { controller: Controller }) {
  const [, setTick] = useState(0);
  const [railTab, setRailTab] = useState<RailTab>('collection');
  const view = controller.view;
  // The view drawn first is handed over, so an answer that arrived before this effect ran still
  // redraws the screen.
  useEffect(() => controller.subscribe(() => setTick((n) => n + 1), view), [controller]);
  useEffect(() => installWindowHooks(window as unknown as ShellHooks, controller), [controller]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event);
      if (!shortcut || controller.view.phase !== 'ready') return;
      event.preventDefault();
      if (shortcut === 'save') void controller.save();
      else if (controller.view.draft && !controller.view.jobId) void controller.send();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [controller]);

  const props = { c: controller, v: view };
  return (
    <>
      {view.phase !== 'ready' || !view.state ? (
        <LoadingScreen {...props} />
      ) : (
        <div class="workbench">
          <LeftRail {...props} tab={railTab} onTab={setRailTab} />
          <main class="main">
            <TopBar {...props} railTab={railTab} />
            {view.state.recoveryError && <div class="banner">{view.state.recoveryError}</div>}
            {view.draft ? (
              <SplitPanels first={<RequestPanel {...props} />} second={<ResponsePanel {...props} />} />
            ) : (
              <Welcome {...props} />
            )}
            <StatusBar {...props} />
          </main>
        </div>
      )}
      <NoticeLine {...props} />
      <DialogHost {...props} />
    </>
  );
}
