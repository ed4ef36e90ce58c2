// The worker's look at a file before it is converted, for the page's
// warnings and its example of each program: both programs' modules look at
// the file's first bytes, which the page read (page_look), and each
// converts the file's first line and the line it would cut. Appended to
// worker.js by the build: a request of type 'look' comes here.

var LOOK_SLACK = 128;  // readable bytes the scans may need behind the bytes
var LOOK_PROGRAMS = ['molken', 'flombic'];

// Numbers and bytes of one program's look at `head`.
function lookWith(program, head, whole) {
  return instantiate(program).then(function (Module) {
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
      if (seen.first) lines.push(convertBytes(program, seen.first.bytes).then(function (out) { mine.first = out; }));
      if (seen.cut) lines.push(convertBytes(program, seen.cut.bytes).then(function (out) { mine.cutOutput = out; }));
      return Promise.all(lines);
    });
  });
  return chain.then(function () { return look; });
}

requestHandlers.look = function (request, reply) {
  var looked;
  try {
    looked = lookAt(new Uint8Array(request.head), request.whole);
  } catch (e) {
    looked = Promise.reject(e);
  }
  looked.then(reply, function (error) {
    self.postMessage({ type: 'failed', id: request.id, error: failure(error) });
  });
};
