// The script API that request scripts are written against: `pm`, `postman`, `console` and
// `require`. The runner evaluates this program in every fresh engine instance after the Chai
// library and before the user script. It reads the run's input from `__zintInput`, keeps the
// variable scopes and the editable request here on the script side, reports tests, console
// lines, new secrets and extra requests through the runner's host hooks, and leaves
// `__zintSnapshot` behind for the runner to collect the final request and scopes.
//
// The hooks are removed from the global object before the user script starts, so a script
// reaches the host only through this API. Every API object sits behind a guard: a member that
// is not supported throws a CompatibilityError naming its full path instead of quietly giving
// undefined, so a script written for a richer API fails loudly rather than passing by accident.
(function () {
  'use strict';

  var globalObject = globalThis;

  // Captured once, so that a user script that replaces these globals cannot change what the
  // runner gets back from the snapshot or the hooks.
  var jsonParse = JSON.parse;
  var jsonStringify = JSON.stringify;
  var PromiseConstructor = Promise;
  var hasOwnProperty = Object.prototype.hasOwnProperty;
  var objectToString = Object.prototype.toString;
  var chaiLibrary = globalObject.chai;

  var COMPATIBILITY_PREFIX = 'CompatibilityError: 지원하지 않는 스크립트 API: ';
  var PRE_REQUEST_ONLY = ' (pre-request 단계에서만 변경 가능)';
  var MAX_VALUE_CHARS = 1048576;
  var MAX_VARIABLE_NAME_CHARS = 200;
  var MAX_NEXT_REQUEST_CHARS = 200;
  var MAX_REFERENCE_DEPTH = 32;
  var MAX_REFERENCES = 20000;
  var SECRET_NAME = /^(authorization|proxy[-_]?authorization|cookie|set[-_]?cookie|password|passwd|secret|api[-_]?key|x[-_]?api[-_]?key)$/i;
  var TOKEN_NAME = /token$/i;
  var REFERENCE_PATTERN = '\\{\\{([^{}]+)\\}\\}';

  // The message already starts with the error's name, so the string form is the message
  // alone; an uncaught one then reads "CompatibilityError: ..." once, not twice.
  class CompatibilityError extends Error {
    constructor(compatibilityName) {
      super(COMPATIBILITY_PREFIX + compatibilityName);
    }

    toString() {
      return this.message;
    }
  }
  Object.defineProperty(CompatibilityError.prototype, 'name', {
    value: 'CompatibilityError',
    writable: true,
    enumerable: false,
    configurable: true
  });

  function isCompatibilityError(value) {
    try {
      return value instanceof CompatibilityError;
    } catch (ignored) {
      return false;
    }
  }

  // ---- small value helpers -------------------------------------------------------------

  function hasOwn(object, key) {
    return hasOwnProperty.call(object, key);
  }

  function isPresent(value) {
    return value !== undefined && value !== null;
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  function isPlainObject(value) {
    return isObject(value) && !Array.isArray(value);
  }

  function jsonCopy(value) {
    return jsonParse(jsonStringify(value));
  }

  function textOrEmpty(value) {
    return isPresent(value) ? String(value) : '';
  }

  // The text of a value that is kept as text: a string as it is, anything else as JSON.
  function jsonText(value) {
    if (typeof value === 'string') {
      return value;
    }
    var text = jsonStringify(value);
    return text === undefined ? String(value) : text;
  }

  function stringForm(value) {
    try {
      return String(value);
    } catch (ignored) {
      try {
        return objectToString.call(value);
      } catch (alsoIgnored) {
        return '';
      }
    }
  }

  // A JSON copy for output; what cannot be copied is written as its string form.
  function displayCopy(value) {
    if (value === undefined) {
      return null;
    }
    try {
      var text = jsonStringify(value);
      if (text !== undefined) {
        return jsonParse(text);
      }
    } catch (ignored) {
      // Cyclic values, BigInt and guarded API objects fall back to the string form.
    }
    return stringForm(value);
  }

  function isSecretBearing(name) {
    return SECRET_NAME.test(name) || TOKEN_NAME.test(name);
  }

  // ---- the run's input and the host hooks ----------------------------------------------

  var input = jsonParse(String(globalObject.__zintInput));
  if (!isPlainObject(input)) {
    input = {};
  }
  var hostLog = globalObject.__zintLog;
  var hostTest = globalObject.__zintTest;
  var hostSend = globalObject.__zintSend;
  var hostSecret = globalObject.__zintSecret;

  var phase = input.phase;
  var isPreRequest = phase === 'pre' || phase === 'pre-request' || phase === 'prerequest';

  function requirePreRequest(operationName) {
    if (!isPreRequest) {
      throw new CompatibilityError(operationName + PRE_REQUEST_ONLY);
    }
  }

  // ---- guards --------------------------------------------------------------------------

  function hasSetter(object, property) {
    for (var current = object; current !== null; current = Object.getPrototypeOf(current)) {
      var descriptor = Object.getOwnPropertyDescriptor(current, property);
      if (descriptor !== undefined) {
        return typeof descriptor.set === 'function';
      }
    }
    return false;
  }

  // Reading `then` gives undefined so that an API object is never taken for a promise (awaiting
  // `pm` works). Assigning to a member that has no setter fails too, so that an assignment the
  // API would ignore does not look as if it worked.
  function guard(target, objectName) {
    return new Proxy(target, {
      get: function (object, property, receiver) {
        if (property === 'then') {
          return undefined;
        }
        if (typeof property === 'symbol' || property in object) {
          return Reflect.get(object, property, receiver);
        }
        throw new CompatibilityError(objectName + '.' + property);
      },
      set: function (object, property, value, receiver) {
        if (typeof property !== 'symbol' && !hasSetter(object, property)) {
          throw new CompatibilityError(objectName + '.' + property);
        }
        return Reflect.set(object, property, value, receiver);
      }
    });
  }

  // ---- variable scopes -----------------------------------------------------------------

  function storeFrom(value) {
    return isPlainObject(value) ? jsonCopy(value) : {};
  }

  var stores = {
    globals: storeFrom(input.globals),
    collectionVariables: storeFrom(input.collectionVariables),
    environment: storeFrom(input.environment),
    variables: storeFrom(input.variables)
  };

  [stores.globals, stores.collectionVariables, stores.environment, stores.variables].forEach(function (store) {
    Object.keys(store).forEach(function (name) {
      if (typeof store[name] === 'string' && isSecretBearing(name)) {
        hostSecret(store[name]);
      }
    });
  });

  // Local variables win over the environment, the environment over collection variables, and
  // those over globals.
  function mergedView() {
    var merged = Object.create(null);
    [stores.globals, stores.collectionVariables, stores.environment, stores.variables].forEach(function (store) {
      Object.keys(store).forEach(function (name) {
        merged[name] = store[name];
      });
    });
    return merged;
  }

  function setVariable(store, key, value) {
    var name = String(key);
    if (name.length > MAX_VARIABLE_NAME_CHARS || name === '__proto__' || name === 'constructor' || name === 'prototype') {
      throw new Error('변수 이름을 확인하세요.');
    }
    var text;
    try {
      text = jsonStringify(value);
    } catch (ignored) {
      text = undefined;
    }
    if (text === undefined || text.length > MAX_VALUE_CHARS) {
      throw new Error('변수 값은 최대 1MiB의 JSON 값이어야 합니다.');
    }
    var stored = jsonParse(text);
    Object.defineProperty(store, name, { value: stored, writable: true, enumerable: true, configurable: true });
    if (typeof stored === 'string' && isSecretBearing(name)) {
      hostSecret(stored);
    }
  }

  // Expands {{name}} references against the given values. Once the output is known to be too
  // large, expansion goes on only to find the errors that come first, without building text.
  function replaceReferences(argument, values) {
    var expanding = new Set();
    var references = 0;
    var oversized = false;

    function expand(text, depth) {
      if (depth > MAX_REFERENCE_DEPTH) {
        throw new Error('변수 참조가 너무 깊습니다.');
      }
      if (text.length > MAX_VALUE_CHARS) {
        throw new Error('변수 값이 너무 큽니다.');
      }
      var pattern = new RegExp(REFERENCE_PATTERN, 'g');
      var output = '';
      var copiedUpTo = 0;
      var match;
      while ((match = pattern.exec(text)) !== null) {
        var name = match[1].trim();
        references += 1;
        if (references > MAX_REFERENCES) {
          throw new Error('변수 참조가 너무 많습니다.');
        }
        if (!hasOwn(values, name)) {
          throw new Error('변수 값을 입력하세요: ' + name);
        }
        if (expanding.has(name)) {
          throw new Error('변수가 서로 순환 참조합니다: ' + name);
        }
        expanding.add(name);
        var expansion = expand(jsonText(values[name]), depth + 1);
        expanding.delete(name);
        if (!oversized) {
          output += text.slice(copiedUpTo, match.index) + expansion;
          oversized = output.length > MAX_VALUE_CHARS;
        }
        copiedUpTo = pattern.lastIndex;
      }
      if (!oversized) {
        output += text.slice(copiedUpTo);
        oversized = output.length > MAX_VALUE_CHARS;
      }
      return oversized ? '' : output;
    }

    var result = expand(String(argument), 0);
    if (oversized || result.indexOf('{{') !== -1) {
      throw new Error('변수 참조 또는 크기를 확인하세요.');
    }
    return result;
  }

  function scopeObject(objectName, readValues, store) {
    return guard({
      get: function (key) {
        var values = readValues();
        var name = String(key);
        return hasOwn(values, name) ? jsonCopy(values[name]) : undefined;
      },
      has: function (key) {
        return hasOwn(readValues(), String(key));
      },
      set: function (key, value) {
        setVariable(store, key, value);
      },
      unset: function (key) {
        delete store[String(key)];
      },
      toObject: function () {
        return jsonCopy(readValues());
      },
      replaceIn: function (text) {
        return replaceReferences(text, readValues());
      }
    }, objectName);
  }

  function storeScope(objectName, store) {
    return scopeObject(objectName, function () { return store; }, store);
  }

  // ---- header lists (request headers, response headers, form fields) --------------------

  function malformedHeader() {
    return new Error('헤더 이름과 값을 확인하세요.');
  }

  function listEntry(given) {
    var entry = { key: textOrEmpty(given.key), value: textOrEmpty(given.value) };
    if (given.disabled === true || given.enabled === false) {
      entry.disabled = true;
      entry.enabled = false;
    }
    return entry;
  }

  function listEntries(value) {
    if (!isPresent(value)) {
      return [];
    }
    if (Array.isArray(value)) {
      return value.map(function (given) {
        if (!isObject(given)) {
          throw malformedHeader();
        }
        return listEntry(given);
      });
    }
    if (isObject(value)) {
      return Object.keys(value).map(function (name) {
        return { key: name, value: textOrEmpty(value[name]) };
      });
    }
    throw malformedHeader();
  }

  // A header argument: "Name: value" (split at the first colon, both sides trimmed) or an
  // object with `key` and an optional `value`.
  function headerArgument(header) {
    var entry;
    if (typeof header === 'string') {
      var colon = header.indexOf(':');
      if (colon <= 0) {
        throw malformedHeader();
      }
      entry = { key: header.slice(0, colon).trim(), value: header.slice(colon + 1).trim() };
    } else if (isPlainObject(header) && isPresent(header.key)) {
      entry = listEntry(header);
    } else {
      throw malformedHeader();
    }
    if (entry.key === '') {
      throw malformedHeader();
    }
    return entry;
  }

  function copyEntry(entry) {
    var copy = { key: entry.key, value: entry.value };
    if (entry.disabled) {
      copy.disabled = true;
      copy.enabled = false;
    }
    return copy;
  }

  // checkMutation throws when the list may not be changed; caseSensitive is for form fields.
  function headerList(initial, caseSensitive, checkMutation) {
    var entries = listEntries(initial);

    function sameName(a, b) {
      return caseSensitive ? a === b : a.toLowerCase() === b.toLowerCase();
    }

    function copies() {
      return entries.map(copyEntry);
    }

    function firstActive(name) {
      var wanted = String(name);
      for (var i = 0; i < entries.length; i++) {
        if (!entries[i].disabled && sameName(entries[i].key, wanted)) {
          return entries[i];
        }
      }
      return undefined;
    }

    var api = guard({
      get: function (name) {
        var entry = firstActive(name);
        return entry === undefined ? undefined : entry.value;
      },
      has: function (name) {
        return firstActive(name) !== undefined;
      },
      add: function (header) {
        checkMutation();
        entries.push(headerArgument(header));
      },
      upsert: function (header) {
        checkMutation();
        var entry = headerArgument(header);
        for (var i = 0; i < entries.length; i++) {
          if (sameName(entries[i].key, entry.key)) {
            entries[i] = entry;
            return;
          }
        }
        entries.push(entry);
      },
      remove: function (name) {
        checkMutation();
        var unwanted = String(name);
        entries = entries.filter(function (entry) {
          return !sameName(entry.key, unwanted);
        });
      },
      each: function (callback) {
        copies().forEach(function (entry) {
          callback(entry);
        });
      },
      all: copies,
      toJSON: copies,
      toObject: function () {
        var object = Object.create(null);
        entries.forEach(function (entry) {
          object[entry.key] = entry.value;
        });
        return object;
      }
    }, 'headers');

    return {
      api: api,
      copies: copies,
      replace: function (value) {
        entries = listEntries(value);
      }
    };
  }

  // ---- response views (pm.response and the responses of pm.sendRequest) -----------------

  function responseView(source) {
    var response = isPlainObject(source) ? source : {};
    var code = typeof response.code === 'number' ? response.code : 0;
    var status = typeof response.status === 'string' ? response.status : '';
    var responseTime = typeof response.responseTime === 'number' ? response.responseTime : 0;
    var body = typeof response.body === 'string' ? response.body : '';
    var headers = headerList(response.headers, false, function () {
      throw new CompatibilityError('pm.response.headers 변경');
    });

    var to;
    var have = guard({
      status: function (expected) {
        chaiLibrary.expect(code).to.equal(expected);
        return to;
      },
      header: function (name, value) {
        var key = String(name);
        chaiLibrary.assert(headers.api.has(key), "expected response to have header '" + key + "'");
        if (value !== undefined) {
          chaiLibrary.expect(headers.api.get(key), "response header '" + key + "'").to.equal(value);
        }
        return to;
      },
      jsonBody: function (value) {
        var parsed = jsonParse(body);
        if (value !== undefined) {
          chaiLibrary.expect(parsed).to.deep.equal(value);
        }
        return to;
      }
    }, 'pm.response.to.have');
    var be = guard({
      get json() {
        var parses = true;
        try {
          jsonParse(body);
        } catch (ignored) {
          parses = false;
        }
        chaiLibrary.assert(parses, 'expected response body to be valid JSON');
        return true;
      }
    }, 'pm.response.to.be');
    to = guard({ have: have, be: be }, 'pm.response.to');

    return guard({
      code: code,
      status: status,
      responseTime: responseTime,
      headers: headers.api,
      text: function () {
        return body;
      },
      json: function () {
        return jsonParse(body);
      },
      to: to
    }, 'pm.response');
  }

  // ---- the editable request ------------------------------------------------------------

  var inputRequest = isPlainObject(input.request) ? input.request : {};
  var method = typeof inputRequest.method === 'string' && inputRequest.method !== '' ? inputRequest.method : 'GET';
  var address = textOrEmpty(inputRequest.url);
  var requestHeaders = headerList(inputRequest.headers, false, function () {
    requirePreRequest('pm.request.headers');
  });

  var bodyObject = isPlainObject(inputRequest.body) ? jsonCopy(inputRequest.body) : { mode: 'none' };
  var inputMode = textOrEmpty(bodyObject.mode);
  var bodyMode = inputMode === 'json' || inputMode === 'text' ? 'raw' : (inputMode !== '' ? inputMode : 'none');
  var rawText = isPresent(bodyObject.raw) ? String(bodyObject.raw) : textOrEmpty(bodyObject.text);
  var formFields = headerList(isPresent(bodyObject.urlencoded) ? bodyObject.urlencoded : bodyObject.fields, true, function () {
    requirePreRequest('pm.request.body.urlencoded');
  });
  var inputGraphql = isPlainObject(bodyObject.graphql) ? bodyObject.graphql : {};
  var graphqlQuery = isPresent(inputGraphql.query) ? jsonText(inputGraphql.query)
    : (isPresent(bodyObject.query) ? jsonText(bodyObject.query) : '');
  var graphqlVariables = isPresent(inputGraphql.variables) ? jsonText(inputGraphql.variables)
    : (isPresent(bodyObject.variables) ? jsonText(bodyObject.variables) : '{}');

  function bodySnapshot() {
    var snapshot = jsonCopy(bodyObject);
    snapshot.mode = bodyMode === 'raw' ? (inputMode === 'json' ? 'json' : 'text') : bodyMode;
    snapshot.text = rawText;
    snapshot.raw = rawText;
    if (bodyMode === 'urlencoded') {
      snapshot.fields = formFields.copies();
      snapshot.urlencoded = formFields.copies();
    }
    if (bodyMode === 'graphql') {
      snapshot.query = graphqlQuery;
      snapshot.variables = graphqlVariables;
      snapshot.graphql = { query: graphqlQuery, variables: graphqlVariables };
    }
    return snapshot;
  }

  function updateBody(value) {
    requirePreRequest('pm.request.body.update');
    if (typeof value === 'string') {
      rawText = value;
      bodyMode = 'raw';
      return;
    }
    if (!isPlainObject(value)) {
      throw new Error('본문 값을 확인하세요.');
    }
    var update;
    try {
      update = jsonCopy(value);
    } catch (error) {
      if (isCompatibilityError(error)) {
        throw error;
      }
      throw new Error('본문 값을 확인하세요.');
    }
    var fields = isPresent(update.urlencoded) ? update.urlencoded : update.fields;
    if (isPresent(fields) && !isObject(fields)) {
      throw new Error('본문 값을 확인하세요.');
    }
    if (isPresent(fields)) {
      formFields.replace(fields);
    }
    if (hasOwn(update, 'mode')) {
      bodyMode = textOrEmpty(update.mode);
    }
    if (isPresent(update.raw)) {
      rawText = String(update.raw);
    } else if (isPresent(update.text)) {
      rawText = String(update.text);
    }
    var graphqlSource = isPresent(update.graphql) ? update.graphql
      : (hasOwn(update, 'query') || hasOwn(update, 'variables') ? update : null);
    if (isObject(graphqlSource)) {
      if (isPresent(graphqlSource.query)) {
        graphqlQuery = String(graphqlSource.query);
      }
      if (isPresent(graphqlSource.variables)) {
        graphqlVariables = jsonText(graphqlSource.variables);
      }
    }
    Object.keys(update).forEach(function (key) {
      if (key !== 'mode' && key !== 'raw' && key !== 'text') {
        Object.defineProperty(bodyObject, key, { value: update[key], writable: true, enumerable: true, configurable: true });
      }
    });
  }

  var graphqlApi = guard({
    get query() {
      return graphqlQuery;
    },
    set query(value) {
      requirePreRequest('pm.request.body.graphql');
      graphqlQuery = String(value);
    },
    get variables() {
      return graphqlVariables;
    },
    set variables(value) {
      requirePreRequest('pm.request.body.graphql');
      graphqlVariables = jsonText(value);
    }
  }, 'pm.request.body.graphql');

  var bodyApi = guard({
    get mode() {
      return bodyMode;
    },
    set mode(value) {
      requirePreRequest('pm.request.body.mode');
      bodyMode = String(value);
    },
    get raw() {
      return rawText;
    },
    set raw(value) {
      requirePreRequest('pm.request.body.raw');
      rawText = String(value);
      bodyMode = 'raw';
    },
    get urlencoded() {
      return formFields.api;
    },
    get graphql() {
      return graphqlApi;
    },
    update: updateBody,
    toJSON: bodySnapshot,
    toString: function () {
      return rawText;
    }
  }, 'pm.request.body');

  function currentAddress() {
    return address;
  }

  var urlApi = guard({
    toString: currentAddress,
    toJSON: currentAddress,
    valueOf: currentAddress,
    update: function (text) {
      requirePreRequest('pm.request.url.update');
      address = String(text);
    }
  }, 'pm.request.url');

  var requestApi = guard({
    get method() {
      return method;
    },
    set method(value) {
      requirePreRequest('pm.request.method');
      method = String(value).toUpperCase();
    },
    get url() {
      return urlApi;
    },
    set url(value) {
      requirePreRequest('pm.request.url');
      address = String(value);
    },
    get headers() {
      return requestHeaders.api;
    },
    get body() {
      return bodyApi;
    }
  }, 'pm.request');

  // ---- tests ---------------------------------------------------------------------------

  var testCount = 0;
  var pm;

  function errorText(error) {
    if (!isPresent(error)) {
      return '';
    }
    try {
      var message = error.message;
      if (typeof message === 'string' && message !== '') {
        return message;
      }
    } catch (ignored) {
      // A thrown guarded object has no message; its string form is used.
    }
    return stringForm(error);
  }

  function recordTest(name, passed, skipped, failure) {
    var record = { name: name, passed: passed, skipped: skipped, error: '' };
    if (!passed) {
      record.error = errorText(failure);
      if (isObject(failure)) {
        ['expected', 'actual'].forEach(function (key) {
          var value;
          try {
            value = failure[key];
          } catch (ignored) {
            return;
          }
          if (value !== undefined) {
            record[key] = displayCopy(value);
          }
        });
      }
    }
    hostTest(jsonStringify(record));
    testCount += 1;
  }

  function isThenable(value) {
    return (isObject(value) || typeof value === 'function') && typeof value.then === 'function';
  }

  function test(name, callback) {
    var testName = String(name);
    if (typeof callback !== 'function') {
      throw new TypeError('pm.test 콜백이 필요합니다.');
    }
    if (callback.length > 0) {
      throw new CompatibilityError('pm.test done 콜백 (동기 검사만 지원)');
    }
    var outcome;
    try {
      outcome = callback();
    } catch (error) {
      if (isCompatibilityError(error)) {
        throw error;
      }
      recordTest(testName, false, false, error);
      return pm;
    }
    if (isThenable(outcome)) {
      throw new CompatibilityError('비동기 pm.test');
    }
    recordTest(testName, true, false);
    return pm;
  }

  test.skip = function (name) {
    recordTest(String(name), true, true);
    return pm;
  };

  test.index = function () {
    return testCount;
  };

  // ---- next request and extra requests -------------------------------------------------

  var nextRequest = null;
  var nextRequestSet = false;

  function setNextRequest(value) {
    if (value !== null && typeof value !== 'string') {
      throw new Error('다음 요청은 이름/ID 또는 null로 지정하세요.');
    }
    if (value !== null && value.length > MAX_NEXT_REQUEST_CHARS) {
      throw new Error('다음 요청 이름이 너무 깁니다.');
    }
    nextRequest = value;
    nextRequestSet = true;
  }

  function outgoingRequest(given) {
    if (typeof given === 'string') {
      return { method: 'GET', url: given };
    }
    if (!isPlainObject(given)) {
      throw new Error('추가 요청을 확인하세요.');
    }
    var outgoing;
    try {
      outgoing = jsonCopy(given);
    } catch (error) {
      if (isCompatibilityError(error)) {
        throw error;
      }
      throw new Error('추가 요청을 확인하세요.');
    }
    outgoing.method = isPresent(outgoing.method) && outgoing.method !== '' ? String(outgoing.method).toUpperCase() : 'GET';
    outgoing.url = textOrEmpty(outgoing.url);
    if (!isPresent(outgoing.headers) && isPresent(outgoing.header)) {
      outgoing.headers = outgoing.header;
    }
    delete outgoing.header;
    if (isPlainObject(outgoing.headers)) {
      var headers = outgoing.headers;
      outgoing.headers = Object.keys(headers).map(function (name) {
        return { key: name, value: textOrEmpty(headers[name]) };
      });
    }
    return outgoing;
  }

  function sendRequest(given, callback) {
    var outgoing = outgoingRequest(given);
    var answer = jsonParse(String(hostSend(jsonStringify(outgoing))));
    if (!isPlainObject(answer)) {
      answer = {};
    }
    if (typeof answer.compatibility === 'string') {
      throw new CompatibilityError(answer.compatibility);
    }
    var hasCallback = typeof callback === 'function';
    if (typeof answer.error !== 'string' && isPlainObject(answer.response)) {
      var view = responseView(answer.response);
      if (hasCallback) {
        callback(null, view);
        return undefined;
      }
      return PromiseConstructor.resolve(view);
    }
    var failure = new Error(typeof answer.error === 'string' ? answer.error : '추가 요청을 완료하지 못했습니다.');
    if (hasCallback) {
      callback(failure, null);
      return undefined;
    }
    return PromiseConstructor.reject(failure);
  }

  // ---- console -------------------------------------------------------------------------

  function consoleLevel(level) {
    return function () {
      var values = [];
      for (var i = 0; i < arguments.length; i++) {
        values.push(displayCopy(arguments[i]));
      }
      hostLog(level, jsonStringify(values));
    };
  }

  var consoleApi = guard({
    log: consoleLevel('log'),
    info: consoleLevel('info'),
    warn: consoleLevel('warn'),
    error: consoleLevel('error'),
    debug: consoleLevel('debug')
  }, 'console');

  // ---- pm, postman, require ------------------------------------------------------------

  pm = guard({
    test: test,
    expect: chaiLibrary.expect,
    response: responseView(input.response),
    request: requestApi,
    environment: storeScope('pm.environment', stores.environment),
    collectionVariables: storeScope('pm.collectionVariables', stores.collectionVariables),
    globals: storeScope('pm.globals', stores.globals),
    variables: scopeObject('pm.variables', mergedView, stores.variables),
    execution: guard({ setNextRequest: setNextRequest }, 'pm.execution'),
    sendRequest: sendRequest
  }, 'pm');

  var postman = guard({ setNextRequest: setNextRequest }, 'postman');

  function requireModule(name) {
    var moduleName = String(name);
    if (moduleName === 'chai') {
      return chaiLibrary;
    }
    throw new CompatibilityError('require(' + moduleName + ')');
  }

  function snapshot() {
    return jsonStringify({
      request: {
        method: method,
        url: address,
        headers: requestHeaders.copies(),
        body: bodySnapshot()
      },
      environment: stores.environment,
      collectionVariables: stores.collectionVariables,
      globals: stores.globals,
      variables: stores.variables,
      nextRequest: nextRequest,
      nextRequestSet: nextRequestSet
    });
  }

  globalObject.pm = pm;
  globalObject.postman = postman;
  globalObject.console = consoleApi;
  globalObject.require = requireModule;
  // Fixed, so that the user script cannot replace what the runner reads back.
  Object.defineProperty(globalObject, '__zintSnapshot', {
    value: snapshot,
    writable: false,
    enumerable: false,
    configurable: false
  });
  delete globalObject.__zintInput;
  delete globalObject.__zintLog;
  delete globalObject.__zintTest;
  delete globalObject.__zintSend;
  delete globalObject.__zintSecret;
})();
