// The worker's look at a file before it is converted, for the page's
// warnings and its example of each program: both programs' modules look at
// the file's first bytes, which the page read (page_look), and each
// converts the file's first line and the line it would cut. Appended to
// worker.js by the build: a request of type 'look' comes here.

var LOOK_SLACK = 128;  // readable bytes the scans may need behind the bytes
var LOOK_PROGRAMS = ['molken', 'flombic'];

function lookInstance(program) {
  if (typeof instantiate === 'function') return instantiate(program);
  return factoryFor(program)({ print: function () {}, printErr: function () {} });
}

// What `program` makes of `bytes` as a file of their own.
function convertLine(program, bytes) {
  if (typeof convertBytes === 'function') {
    return convertBytes(program, bytes).then(function (result) { return result.output; });
  }
  return runProgram(program, new File([bytes], 'line.txt'), 'line-out.txt', null).then(function (result) {
    return result.outputStart;
  });
}

// Numbers and bytes of one program's look at `head`.
function lookWith(program, head, whole) {
  return lookInstance(program).then(function (Module) {
    var at = Module._malloc(head.length + LOOK_SLACK);
    Module.HEAPU8.fill(0, at, at + head.length + LOOK_SLACK);
    Module.HEAPU8.set(head, at);
    var facts = Module._page_look(at, head.length, whole ? 1 : 0) >> 2;
    var f = Module.HEAPU32.slice(facts, facts + 10);
    Module._free(at);
    function line(i) {
      return f[i] === 0 ? null : { number: f[i], bytes: head.slice(f[i + 1], f[i + 1] + f[i + 2]) };
    }
    return { notText: f[0] === 1, first: line(1), beyondAscii: line(4), cut: line(7) };
  });
}

// `head`: the first bytes of a file, all of it when `whole`.
function lookAt(head, whole) {
  var look = { programs: {} };
  var chain = Promise.resolve();
  LOOK_PROGRAMS.forEach(function (program) {
    chain = chain.then(function () {
      return lookWith(program, head, whole);
    }).then(function (seen) {
      look.notText = seen.notText;
      look.first = seen.first;
      look.beyondAscii = seen.beyondAscii;
      var mine = look.programs[program] = { cut: seen.cut };
      var lines = [];
      if (seen.first) lines.push(convertLine(program, seen.first.bytes).then(function (out) { mine.first = out; }));
      if (seen.cut) lines.push(convertLine(program, seen.cut.bytes).then(function (out) { mine.cutOutput = out; }));
      return Promise.all(lines);
    });
  });
  return chain.then(function () { return look; });
}

function lookRequest(request, reply, fail) {
  var looked;
  try {
    looked = lookAt(new Uint8Array(request.head), request.whole);
  } catch (e) {
    looked = Promise.reject(e);
  }
  looked.then(reply, function (error) { fail(String(error && error.message || error)); });
}

if (typeof requestHandlers === 'object') {
  requestHandlers.look = function (request, reply) {
    lookRequest(request, reply, function (why) {
      self.postMessage({ type: 'failed', id: request.id, error: { name: 'Error', message: why } });
    });
  };
} else {
  (function () {
    var converting = self.onmessage;
    self.onmessage = function (event) {
      var request = event.data;
      if (request.type !== 'look') return converting(event);
      lookRequest(request, function (look) {
        self.postMessage({ type: 'look', id: request.id, look: look });
      }, function (why) {
        self.postMessage({ type: 'look', id: request.id, error: why });
      });
    };
  })();
}
