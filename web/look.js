// The worker's look at a file before it is converted, for the page's
// warnings and its example of each program: both programs' modules look at
// the file's first LOOK_BYTES (page_look), and each converts the file's
// first line and the line it would cut. Appended to worker.js by the build;
// a request of type 'look' comes here, any other goes on to the worker.

var LOOK_BYTES = 1024 * 1024;
var LOOK_SLACK = 128;  // readable bytes the scans may need behind the bytes
var LOOK_PROGRAMS = ['molken', 'flombic'];

// Numbers and bytes of one program's look at `head`.
function lookWith(program, head, whole) {
  var quiet = { print: function () {}, printErr: function () {} };
  return factoryFor(program)(quiet).then(function (Module) {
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

// What `program` makes of `bytes` as a file of their own.
function convertLine(program, bytes) {
  return runProgram(program, new File([bytes], 'line.txt'), 'line-out.txt', null).then(function (result) {
    return result.outputStart;
  });
}

function lookAt(file) {
  var head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, LOOK_BYTES)));
  var whole = head.length === file.size;
  var look = { size: file.size, programs: {} };
  var chain = Promise.resolve();
  LOOK_PROGRAMS.forEach(function (program) {
    chain = chain.then(function () {
      return lookWith(program, head, whole);
    }).then(function (seen) {
      look.notText = seen.notText;
      look.head = head;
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

(function () {
  var converting = self.onmessage;
  self.onmessage = function (event) {
    var request = event.data;
    if (request.type !== 'look') return converting(event);
    var looked;
    try {
      looked = lookAt(request.file);
    } catch (e) {
      looked = Promise.reject(e);
    }
    looked.then(function (look) {
      self.postMessage({ type: 'look', id: request.id, look: look });
    }, function (error) {
      self.postMessage({ type: 'look', id: request.id, error: String(error && error.message || error) });
    });
  };
})();
