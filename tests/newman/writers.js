// Turns one corpus case into the two equivalent inputs: a Postman collection (v2.1) with its
// environment and globals for newman, and a workspace folder for corvane. Workspace files are
// written as JSON, which every YAML reader accepts, so no YAML emitter is needed here.
'use strict';

const fs = require('fs');
const path = require('path');

const COLLECTION_SCHEMA = 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json';
const ENVIRONMENT_ID = 'env';

function routePath(caseName, request) {
  return '/' + caseName + request.path;
}

function requestUrl(caseName, request) {
  return '{{baseUrl}}' + routePath(caseName, request);
}

function headerList(headers) {
  return Object.keys(headers || {}).map((key) => ({ key: key, value: headers[key] }));
}

function scriptText(lines) {
  return (lines || []).join('\n');
}

function environmentValues(testCase, baseUrl) {
  return Object.assign({ baseUrl: baseUrl }, testCase.environment);
}

// ---- newman -------------------------------------------------------------------------------

function postmanVariables(name, values) {
  return {
    name: name,
    values: Object.keys(values).map((key) => ({ key: key, value: values[key], type: 'default', enabled: true }))
  };
}

function postmanBody(body) {
  if (!body || body.mode === 'none') {
    return undefined;
  }
  return { mode: 'raw', raw: body.text, options: { raw: { language: body.mode === 'json' ? 'json' : 'text' } } };
}

function postmanEvents(request) {
  const events = [];
  if (request.preRequest) {
    events.push({ listen: 'prerequest', script: { type: 'text/javascript', exec: request.preRequest } });
  }
  if (request.tests) {
    events.push({ listen: 'test', script: { type: 'text/javascript', exec: request.tests } });
  }
  return events;
}

function postmanInputs(caseName, testCase, baseUrl) {
  return {
    collection: {
      info: { name: caseName, schema: COLLECTION_SCHEMA },
      item: testCase.requests.map((request) => ({
        name: request.name,
        request: {
          method: request.method,
          url: requestUrl(caseName, request),
          header: headerList(request.headers),
          body: postmanBody(request.body)
        },
        event: postmanEvents(request)
      }))
    },
    environment: postmanVariables(ENVIRONMENT_ID, environmentValues(testCase, baseUrl)),
    globals: postmanVariables('globals', testCase.globals || {})
  };
}

// ---- corvane ------------------------------------------------------------------------------

function corvaneRequestId(index) {
  return 'request-' + (index + 1);
}

function corvaneRequest(caseName, request, index) {
  return {
    id: corvaneRequestId(index),
    name: request.name,
    method: request.method,
    order: index + 1,
    url: requestUrl(caseName, request),
    query: [],
    headers: headerList(request.headers),
    variables: [],
    body: request.body ? { mode: request.body.mode, text: request.body.text } : { mode: 'none' },
    auth: { type: 'none' },
    settings: { timeout: 10000 },
    tests: [],
    extract: [],
    scripts: { preRequest: scriptText(request.preRequest), tests: scriptText(request.tests) }
  };
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value, null, 2) + '\n');
}

// Writes the workspace folder and returns the environment id to run it with.
function writeCorvaneWorkspace(folder, caseName, testCase, baseUrl) {
  const globals = testCase.globals || {};
  writeJson(path.join(folder, 'api-workspace.yaml'), {
    schema: 1,
    id: 'newman-compatibility',
    name: caseName,
    globals: headerList(globals),
    scriptsEnabled: true
  });
  writeJson(path.join(folder, 'environments', ENVIRONMENT_ID + '.yaml'), {
    id: ENVIRONMENT_ID,
    name: ENVIRONMENT_ID,
    values: headerList(environmentValues(testCase, baseUrl))
  });
  testCase.requests.forEach((request, index) => {
    writeJson(path.join(folder, 'requests', corvaneRequestId(index) + '.yaml'), corvaneRequest(caseName, request, index));
  });
  return ENVIRONMENT_ID;
}

module.exports = { routePath, postmanInputs, writeCorvaneWorkspace, writeJson };
