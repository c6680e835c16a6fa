// Values Vite writes into the page when it is built (see vite.config.ts).

/** The program's version, from the project line of the top CMakeLists.txt. */
declare const __CORVANE_VERSION__: string;
