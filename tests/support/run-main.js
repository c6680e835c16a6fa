// Runs a Node test script's async main under a time limit: a failure or the limit prints why
// and ends the process with status 1.
'use strict';

function runMain(main, limitMs, what) {
  const guard = setTimeout(() => {
    process.stderr.write(what + ' did not finish within ' + limitMs + ' ms\n');
    process.exit(1);
  }, limitMs);
  main().then(() => clearTimeout(guard), (error) => {
    process.stderr.write((error && error.stack) || String(error));
    process.stderr.write('\n');
    process.exit(1);
  });
}

module.exports = { runMain };
