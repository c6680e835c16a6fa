#!/usr/bin/env node
// Runs the script corpus in newman and in corvane against the same local peer and fails when
// the two disagree on any test name or outcome, on a script failure or on the console output.
// Then checks, in corvane alone, that scripts using members outside the supported surface fail
// with the CompatibilityError naming the member instead of passing quietly.
//
//   node compare.js <corvane executable> <build folder>
//
// newman is installed at a pinned version into <build folder>/newman-cache on first use; the
// inputs and reports of the last run stay in <build folder>/newman-compatibility for reading.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const { startPeer } = require('./peer');
const { routePath, postmanInputs, writeCorvaneWorkspace, writeJson } = require('./writers');
const { fromNewman, fromCorvane, applyKnownDifferences, compareOutcomes } = require('./outcomes');

const NEWMAN_VERSION = '6.2.2';
const CASES_FOLDER = path.join(__dirname, 'cases');
const UNSUPPORTED_FILE = path.join(__dirname, 'unsupported-members.json');
const COMPATIBILITY_PREFIX = 'CompatibilityError: 지원하지 않는 스크립트 API: ';
const RUN_LIMIT_MS = 120000;

function fail(message) {
  process.stderr.write(message + '\n');
  process.exit(1);
}

// ---- newman -------------------------------------------------------------------------------

function installedNewmanVersion(cacheFolder) {
  try {
    return JSON.parse(fs.readFileSync(path.join(cacheFolder, 'node_modules', 'newman', 'package.json'), 'utf8')).version;
  } catch (ignored) {
    return null;
  }
}

function loadNewman(buildFolder) {
  const cacheFolder = path.join(buildFolder, 'newman-cache');
  if (installedNewmanVersion(cacheFolder) !== NEWMAN_VERSION) {
    process.stdout.write('installing newman@' + NEWMAN_VERSION + ' into ' + cacheFolder + '\n');
    fs.mkdirSync(cacheFolder, { recursive: true });
    const install = childProcess.spawnSync('npm',
      ['install', '--prefix', cacheFolder, '--no-save', '--no-audit', '--no-fund', 'newman@' + NEWMAN_VERSION],
      { stdio: ['ignore', 'inherit', 'inherit'], timeout: 240000 });
    if (install.status !== 0 || installedNewmanVersion(cacheFolder) !== NEWMAN_VERSION) {
      fail('could not install newman@' + NEWMAN_VERSION + ' with npm (is the registry reachable?)');
    }
  }
  return require(path.join(cacheFolder, 'node_modules', 'newman'));
}

function runNewman(newman, folder, inputs) {
  const files = {};
  ['collection', 'environment', 'globals'].forEach((name) => {
    files[name] = path.join(folder, name + '.json');
    writeJson(files[name], inputs[name]);
  });
  const report = path.join(folder, 'newman-report.json');
  const consoleEvents = [];
  return new Promise((resolve, reject) => {
    newman.run({
      collection: files.collection,
      environment: files.environment,
      globals: files.globals,
      reporters: ['json'],
      reporter: { json: { export: report } },
      timeoutRequest: 10000,
      timeoutScript: 10000
    }, (error) => {
      if (error) {
        reject(new Error('newman could not run ' + files.collection + ': ' + error.message));
        return;
      }
      resolve(fromNewman(JSON.parse(fs.readFileSync(report, 'utf8')), consoleEvents));
    }).on('console', (error, event) => consoleEvents.push(event));
  });
}

// ---- corvane ------------------------------------------------------------------------------

// Resolves to the finished job; corvane exits with 1 when a test failed, which is expected here.
function runCorvane(executable, folder, caseName, testCase, baseUrl) {
  const workspace = path.join(folder, 'workspace');
  const environment = writeCorvaneWorkspace(workspace, caseName, testCase, baseUrl);
  const dataFolder = path.join(folder, 'corvane-data');
  fs.mkdirSync(dataFolder, { recursive: true });
  const args = ['run', '--workspace', workspace, '--data-dir', dataFolder, '--environment', environment];
  const env = Object.assign({}, process.env, { CORVANE_USER_DATA: path.join(folder, 'corvane-user-data') });
  return new Promise((resolve, reject) => {
    childProcess.execFile(executable, args, { env, timeout: RUN_LIMIT_MS, maxBuffer: 64 * 1024 * 1024 },
      (error, stdout, stderr) => {
        let job;
        try {
          job = JSON.parse(stdout);
        } catch (ignored) {
          reject(new Error('corvane ' + args.join(' ') + ' gave no job (' + (error ? error.message : 'no output') +
            ')\n' + stderr));
          return;
        }
        fs.writeFileSync(path.join(folder, 'corvane-job.json'), JSON.stringify(job, null, 2) + '\n');
        resolve({ job, exitCode: error ? error.code : 0 });
      });
  });
}

function requestNames(testCase) {
  return new Map(testCase.requests.map((request, index) => ['request-' + (index + 1), request.name]));
}

// ---- the corpus ---------------------------------------------------------------------------

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    return fail(file + ': ' + error.message);
  }
}

function checkCase(file, testCase) {
  const problems = [];
  if (!Array.isArray(testCase.requests) || testCase.requests.length === 0) {
    problems.push('needs a non-empty "requests" list');
  } else {
    const paths = new Set();
    testCase.requests.forEach((request, index) => {
      ['name', 'method', 'path'].forEach((key) => {
        if (typeof request[key] !== 'string' || request[key] === '') {
          problems.push('request #' + (index + 1) + ' needs a text "' + key + '"');
        }
      });
      if (typeof request.path === 'string' && (!request.path.startsWith('/') || paths.has(request.path))) {
        problems.push('request #' + (index + 1) + ' needs a path of its own starting with "/"');
      }
      paths.add(request.path);
      if (typeof request.answer !== 'object' || request.answer === null) {
        problems.push('request #' + (index + 1) + ' needs an "answer"');
      }
    });
  }
  [testCase.environment, testCase.globals].forEach((values) => {
    Object.values(values || {}).forEach((value) => {
      if (typeof value !== 'string') {
        problems.push('environment and global values must be texts');
      }
    });
  });
  if (problems.length > 0) {
    fail(file + ': ' + problems.join('; '));
  }
}

function loadCorpus() {
  return fs.readdirSync(CASES_FOLDER).filter((name) => name.endsWith('.json')).sort().map((fileName) => {
    const file = path.join(CASES_FOLDER, fileName);
    const testCase = readJson(file);
    checkCase(file, testCase);
    return { name: path.basename(fileName, '.json'), testCase };
  });
}

// The corvane-only probes become one case with a request per probe, each answered with {}.
function unsupportedCase() {
  const probes = readJson(UNSUPPORTED_FILE).probes;
  if (!Array.isArray(probes) || probes.length === 0 || !probes.every((probe) =>
    (probe.phase === 'preRequest' || probe.phase === 'tests') && typeof probe.member === 'string' && Array.isArray(probe.script))) {
    fail(UNSUPPORTED_FILE + ': needs "probes", each with a phase (preRequest or tests), a member and a script');
  }
  const testCase = {
    requests: probes.map((probe, index) => ({
      name: probe.name,
      method: 'GET',
      path: '/' + (index + 1),
      [probe.phase]: probe.script,
      answer: { json: {} }
    }))
  };
  checkCase(UNSUPPORTED_FILE, testCase);
  return { name: 'unsupported-members', testCase, probes };
}

function addRoutes(routes, caseName, testCase) {
  testCase.requests.forEach((request) => routes.set(routePath(caseName, request), request.answer));
}

// ---- running ------------------------------------------------------------------------------

async function compareCase(newman, corvanePath, workFolder, baseUrl, entry) {
  const folder = path.join(workFolder, entry.name);
  const newmanOutcome = await runNewman(newman, folder, postmanInputs(entry.name, entry.testCase, baseUrl));
  const { job } = await runCorvane(corvanePath, folder, entry.name, entry.testCase, baseUrl);
  const corvaneOutcome = fromCorvane(job, requestNames(entry.testCase));
  const known = applyKnownDifferences(entry.testCase.knownDifferences, newmanOutcome, corvaneOutcome);
  return { differences: known.problems.map((text) => '  ' + text).concat(compareOutcomes(newmanOutcome, corvaneOutcome, known.accepted)),
    knownSeen: known.seen };
}

async function checkUnsupported(corvanePath, workFolder, baseUrl, entry) {
  const folder = path.join(workFolder, entry.name);
  const { job, exitCode } = await runCorvane(corvanePath, folder, entry.name, entry.testCase, baseUrl);
  const problems = [];
  if (exitCode === 0) {
    problems.push('  corvane exited with 0 although every probe must fail');
  }
  entry.probes.forEach((probe, index) => {
    const result = (job.results || [])[index] || {};
    const wanted = COMPATIBILITY_PREFIX + probe.member;
    const error = typeof result.error === 'string' ? result.error : '';
    if (!error.endsWith(wanted)) {
      problems.push('  probe "' + probe.name + '": error ' + JSON.stringify(error) + ' does not end with ' + JSON.stringify(wanted));
    }
    (result.tests || []).forEach((test) => {
      problems.push('  probe "' + probe.name + '": test ' + JSON.stringify(test.name) + ' was recorded (passed: ' + test.passed + ')');
    });
  });
  return problems;
}

async function main() {
  const [corvanePath, buildFolder] = process.argv.slice(2);
  if (!corvanePath || !buildFolder) {
    fail('usage: node compare.js <corvane executable> <build folder>');
  }
  if (!fs.existsSync(corvanePath)) {
    fail('no corvane executable at ' + corvanePath);
  }
  const newman = loadNewman(path.resolve(buildFolder));
  const corpus = loadCorpus();
  const unsupported = unsupportedCase();

  const routes = new Map();
  corpus.concat([unsupported]).forEach((entry) => addRoutes(routes, entry.name, entry.testCase));
  const workFolder = path.resolve(buildFolder, 'newman-compatibility');
  fs.rmSync(workFolder, { recursive: true, force: true });

  const peer = await startPeer(routes);
  let failed = false;
  try {
    for (const entry of corpus) {
      const outcome = await compareCase(newman, corvanePath, workFolder, peer.baseUrl, entry);
      outcome.knownSeen.forEach((text) => process.stdout.write('known  ' + entry.name + ': ' + text + '\n'));
      if (outcome.differences.length > 0) {
        failed = true;
        process.stdout.write('DIFFER ' + entry.name + '\n' + outcome.differences.join('\n') + '\n');
      } else {
        process.stdout.write('agree  ' + entry.name + '\n');
      }
    }
    const problems = await checkUnsupported(corvanePath, workFolder, peer.baseUrl, unsupported);
    if (problems.length > 0) {
      failed = true;
      process.stdout.write('FAILED unsupported members (corvane only)\n' + problems.join('\n') + '\n');
    } else {
      process.stdout.write('loud   unsupported members (corvane only): ' + unsupported.probes.length + ' probes\n');
    }
  } finally {
    await peer.close();
  }
  process.stdout.write((failed ? 'newman and corvane disagree; inputs and reports are in ' : 'all cases agree; inputs and reports are in ') +
    workFolder + '\n');
  process.exit(failed ? 1 : 0);
}

main().catch((error) => fail(error.stack || String(error)));
