// Entry of the page: picks the transport (the desktop binding or the web service), builds the
// controller and mounts the application.

import { render } from 'preact';
import { browserHost } from './core/browser-host';
import { Controller } from './core/controller';
import { chooseTransport } from './core/transport';
import { App } from './views/App';
import './styles/fonts.css';
import './styles/app.css';

const controller = new Controller(chooseTransport(window), browserHost(window));
render(<App controller={controller} />, document.getElementById('app')!);
void controller.start();
