// The two things every view receives: the controller to call and the view state to show.

import type { ClientView, Controller } from '../core/controller';

export interface ViewProps {
  c: Controller;
  v: ClientView;
}
