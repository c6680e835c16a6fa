// Reads what each runner reported into one shape, per request: its name, the ordered list of
// (test name, passed) and whether a script of it failed; and per case the ordered console
// lines. Then compares the two shapes and writes the differences as readable text.
'use strict';

// newman passes console arguments as values; corvane keeps one line per call with texts as
// they are and other values as JSON, joined by blanks. The newman side is written the same way.
function consoleLine(values) {
  return values.map((value) => (typeof value === 'string' ? value : JSON.stringify(value))).join(' ');
}

function fromNewman(summary, consoleEvents) {
  const requests = summary.run.executions.map((execution) => ({
    name: execution.item.name,
    tests: (execution.assertions || []).map((assertion) => ({ name: assertion.assertion, passed: !assertion.error })),
    scriptFailed: Boolean(execution.prerequestScript || execution.testScript || execution.requestError)
  }));
  const consoleLines = consoleEvents.map((event) => ({ level: event.level, message: consoleLine(event.messages) }));
  return { requests, consoleLines };
}

function fromCorvane(job, requestNames) {
  const requests = (job.results || []).map((result) => ({
    name: requestNames.get(result.requestId) || result.requestId,
    tests: (result.tests || []).map((test) => ({ name: test.name, passed: test.passed === true })),
    scriptFailed: typeof result.error === 'string' && result.error !== ''
  }));
  const consoleLines = (job.logs || []).map((line) => ({ level: line.level, message: line.message }));
  return { requests, consoleLines };
}

// A known difference names one test whose outcome differs on purpose. It is accepted when both
// runners give exactly the recorded outcomes; otherwise it is reported, so that a mark which no
// longer holds does not linger.
function knownKey(requestName, testName) {
  return JSON.stringify([requestName, testName]);
}

function applyKnownDifferences(knownDifferences, newman, corvane) {
  const problems = [];
  const seen = [];
  const accepted = new Set();
  (knownDifferences || []).forEach((known) => {
    const find = (outcome) => {
      const request = outcome.requests.find((candidate) => candidate.name === known.request);
      return request && request.tests.find((test) => test.name === known.test);
    };
    const newmanTest = find(newman);
    const corvaneTest = find(corvane);
    const label = 'known difference "' + known.request + '" / "' + known.test + '"';
    if (!newmanTest || !corvaneTest || newmanTest.passed !== known.newman || corvaneTest.passed !== known.corvane) {
      problems.push(label + ' did not show as recorded (newman ' + describe(newmanTest) + ', corvane ' +
        describe(corvaneTest) + '; recorded newman ' + passText(known.newman) + ', corvane ' + passText(known.corvane) + ')');
      return;
    }
    accepted.add(knownKey(known.request, known.test));
    seen.push(label + ': ' + known.why);
  });
  return { problems, seen, accepted };
}

function passText(passed) {
  return passed ? 'passed' : 'failed';
}

function describe(test) {
  return test ? passText(test.passed) : 'missing';
}

function testLine(test) {
  return test ? passText(test.passed) + '  ' + JSON.stringify(test.name) : '(none)';
}

// Lines are marked "!" where the runners differ and "~" where they differ as recorded.
function sideBySide(title, left, right, lineOf, markOf) {
  const width = Math.max(30, ...left.map((item) => lineOf(item).length)) + 2;
  const lines = ['  ' + title, '      ' + 'newman'.padEnd(width) + 'corvane'];
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const a = lineOf(left[i]);
    const b = lineOf(right[i]);
    lines.push('    ' + markOf(left[i], right[i]) + ' ' + a.padEnd(width) + b);
  }
  return lines.join('\n');
}

// Returns a list of difference texts; empty when the runners agree. `accepted` holds the keys
// of the known differences that showed as recorded.
function compareOutcomes(newman, corvane, accepted) {
  const differences = [];
  const count = Math.max(newman.requests.length, corvane.requests.length);
  for (let i = 0; i < count; i++) {
    const a = newman.requests[i];
    const b = corvane.requests[i];
    if (!a || !b || a.name !== b.name) {
      differences.push('  request #' + (i + 1) + ': newman ran ' + JSON.stringify(a && a.name) +
        ', corvane ran ' + JSON.stringify(b && b.name));
      continue;
    }
    const markOf = (x, y) => {
      if (x && y && x.name === y.name) {
        if (x.passed === y.passed) {
          return ' ';
        }
        return accepted.has(knownKey(a.name, x.name)) ? '~' : '!';
      }
      return '!';
    };
    const tests = a.tests.map((test, index) => markOf(test, b.tests[index]));
    if (a.tests.length !== b.tests.length || tests.includes('!')) {
      differences.push(sideBySide('request "' + a.name + '": tests differ', a.tests, b.tests, testLine, markOf));
    }
    if (a.scriptFailed !== b.scriptFailed) {
      differences.push('  request "' + a.name + '": a script failed in ' + (a.scriptFailed ? 'newman' : 'corvane') + ' only');
    }
  }
  const line = (entry) => (entry ? entry.level + ': ' + entry.message : '(none)');
  const sameLine = (x, y) => (line(x) === line(y) ? ' ' : '!');
  if (JSON.stringify(newman.consoleLines) !== JSON.stringify(corvane.consoleLines)) {
    differences.push(sideBySide('console output differs', newman.consoleLines, corvane.consoleLines, line, sameLine));
  }
  return differences;
}

module.exports = { fromNewman, fromCorvane, applyKnownDifferences, compareOutcomes };
