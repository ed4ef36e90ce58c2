// The page's Web Worker: runs one of the programs, compiled to WebAssembly,
// on the bytes the page reads from the chosen file and hands over, and
// hands the page what it wrote. The build puts this, both programs'
// modules and their code (PROGRAM_WASM) into one engine script, which the
// page starts as a worker from a Blob: a page opened as a file may start
// no worker from a script file, and in WebKit such a worker may read no
// File or Blob at all, so the page reads and sends ArrayBuffers.
//
// Each run is a new instance of the program's module, compiled once. Its
// input file takes the blocks as they come: a read that finds none sleeps
// (page_library.js) until the next; each block used up is told to the
// page, which reads the next, so that a few blocks are in memory at once.
// Its output file, standard output and error stream are devices whose
// writes are copied out as they come; the output goes to the page in parts
// of OUTPUT_PART bytes, transferred, of which the page makes one Blob.
// What the page shows besides, the program
// reports through page_report() (page_main.cc).

var OUTPUT_PART = 8 * 1024 * 1024;
var OUTPUT_START_KEPT = 64 * 1024;  // for the first records' outputs
var CONSOLE_KEPT = 8 * 1024;  // of the standard output, its start and its end
var PROGRESS_EVERY_MS = 20;
var EIO = 29;  // Emscripten's own number

// page_main.cc's PageReport, in doubles, then its bytes.
var REPORT_RECORDS = 0, REPORT_ROWS = 1, REPORT_FIELD_WANTED = 2, REPORT_FIELD_SIZE = 3;
var REPORT_ROW_INPUT_SIZE = 4, REPORT_ROW_OUTPUT_START = 12, REPORT_ROW_OUTPUT_END = 20;
var REPORT_FIELD = 28 * 8, REPORT_ROW_INPUT = REPORT_FIELD + 1024, REPORT_ROW_BYTES = 1024;

function factoryFor(program) {
  return program === 'flombic' ? createFlombic : createMolken;
}

function fromBase64(text) {
  var binary = atob(text);
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

var compiled = {};
function compile(program) {
  if (!compiled[program]) compiled[program] = WebAssembly.compile(fromBase64(PROGRAM_WASM[program]));
  return compiled[program];
}

// A new instance of `program`, not yet run.
function instantiate(program) {
  return compile(program).then(function (module) {
    return new Promise(function (resolve, reject) {
      factoryFor(program)({
        print: function () {},
        printErr: function () {},
        instantiateWasm: function (imports, done) {
          WebAssembly.instantiate(module, imports).then(function (instance) {
            done(instance, module);
          }, reject);
          return {};
        }
      }).then(resolve, reject);
    });
  });
}

// The input as the page sends it: blocks in order, then its end or a
// failed read. `consumed` is called for each block used up.
function Input(size, consumed) {
  this.size = size;
  this.blocks = [];
  this.at = 0;  // in blocks[0]
  this.taken = 0;
  this.ended = false;
  this.failed = false;
  this.waiting = null;
  this.consumed = consumed;
}
Input.prototype.readable = function () {
  return this.blocks.length > 0 || this.ended || this.failed;
};
Input.prototype.wake = function () {
  var waiting = this.waiting;
  this.waiting = null;
  if (waiting) waiting();
};
Input.prototype.add = function (buffer) {
  if (buffer.byteLength > 0) this.blocks.push(new Uint8Array(buffer));
  this.wake();
};
Input.prototype.end = function () {
  this.ended = true;
  this.wake();
};
Input.prototype.fail = function () {
  this.failed = true;
  this.wake();
};
Input.prototype.read = function (target, offset, length) {
  if (this.blocks.length === 0) {
    if (this.failed) return -1;
    return 0;
  }
  var block = this.blocks[0];
  var n = Math.min(length, block.length - this.at);
  target.set(block.subarray(this.at, this.at + n), offset);
  this.at += n;
  this.taken += n;
  if (this.at === block.length) {
    this.blocks.shift();
    this.at = 0;
    if (this.consumed) this.consumed();
  }
  return n;
};

// A console stream as the page shows it: its start, and its end from a
// line's start on, so that no line shows cut in two.
function ConsoleKeeper() {
  this.head = [];
  this.headBytes = 0;
  this.tail = [];
  this.tailBytes = 0;
  this.dropped = false;
}
ConsoleKeeper.prototype.take = function (bytes) {
  if (this.headBytes < CONSOLE_KEPT) {
    var room = CONSOLE_KEPT - this.headBytes;
    this.head.push(bytes.slice(0, room));
    this.headBytes += Math.min(room, bytes.length);
    if (bytes.length <= room) return;
    bytes = bytes.subarray(room);
  }
  // Of a long write only its end can be kept.
  if (bytes.length > CONSOLE_KEPT) {
    this.dropped = true;
    this.tail = [];
    this.tailBytes = 0;
    bytes = bytes.subarray(bytes.length - CONSOLE_KEPT);
  }
  this.tail.push(bytes.slice());
  this.tailBytes += bytes.length;
  while (this.tailBytes - this.tail[0].length >= CONSOLE_KEPT) {
    this.dropped = true;
    this.tailBytes -= this.tail.shift().length;
  }
};
ConsoleKeeper.prototype.bytes = function () {
  var tail = concat(this.tail);
  if (this.dropped) {
    var lineStart = tail.indexOf(0x0a) + 1;
    tail = tail.subarray(lineStart);
  }
  return concat(this.head.concat([tail]));
};

function concat(parts) {
  var size = 0;
  parts.forEach(function (part) { size += part.length; });
  var all = new Uint8Array(size);
  var at = 0;
  parts.forEach(function (part) { all.set(part, at); at += part.length; });
  return all;
}

// Runs `program` on `input` (null: a file that cannot be opened) named
// `name`, its output named `outputName`; calls `onProgress` now and then,
// and `onOutput(buffer, size)` with each part of the output. Resolves to
// its status, the output's first bytes and what the program reports.
function runProgram(program, input, name, outputName, onProgress, onOutput) {
  var output = { part: null, partUsed: 0, start: [], startBytes: 0, bytes: 0 };
  var out = new ConsoleKeeper();
  var err = new ConsoleKeeper();
  var lastProgress = 0;
  return instantiate(program).then(function (Module) {
    var FS = Module.FS;
    var report = Module._page_report();
    var numbers = report >> 3;
    function progress(force) {
      if (!onProgress) return;
      var now = performance.now();
      if (!force && now - lastProgress < PROGRESS_EVERY_MS) return;
      lastProgress = now;
      var heap = Module.HEAPF64;
      var field = Module.HEAPU8.slice(report + REPORT_FIELD, report + REPORT_FIELD + heap[numbers + REPORT_FIELD_SIZE]);
      heap[numbers + REPORT_FIELD_WANTED] = 1;
      onProgress({ bytes: input ? input.taken : 0, total: input ? input.size : 0,
                   records: heap[numbers + REPORT_RECORDS], field: field });
    }
    function keepOutput(bytes) {
      if (output.startBytes < OUTPUT_START_KEPT) {
        var piece = bytes.slice(0, OUTPUT_START_KEPT - output.startBytes);
        output.start.push(piece);
        output.startBytes += piece.length;
      }
      output.bytes += bytes.length;
      if (!onOutput) return;
      // Into parts of OUTPUT_PART bytes, each handed on once full: a Blob
      // for each write would cost more than the copy.
      while (bytes.length > 0) {
        if (!output.part) {
          output.part = new Uint8Array(OUTPUT_PART);
          output.partUsed = 0;
        }
        var n = Math.min(bytes.length, OUTPUT_PART - output.partUsed);
        output.part.set(bytes.subarray(0, n), output.partUsed);
        output.partUsed += n;
        bytes = bytes.subarray(n);
        if (output.partUsed === OUTPUT_PART) {
          onOutput(output.part.buffer, OUTPUT_PART);
          output.part = null;
        }
      }
    }
    function device(number, write) {
      var id = FS.makedev(64, number);
      FS.registerDevice(id, {
        open: function () {},
        close: function () {},
        read: function () { return 0; },
        write: function (stream, buffer, offset, length) {
          write(buffer.subarray(offset, offset + length));
          progress(false);
          return length;
        }
      });
      return id;
    }
    FS.mkdir('/work');
    FS.chdir('/work');
    if (input) {
      FS.writeFile(name, new Uint8Array(0));
      var node = FS.lookupPath('/work/' + name).node;
      node.usedBytes = input.size;
      // True when a read would not wait; else `go` is called once it would not.
      node.whenReadable = function (go) {
        if (input.readable()) return true;
        if (go) input.waiting = go;
        return false;
      };
      var memfs = node.stream_ops;
      node.stream_ops = {
        llseek: memfs.llseek,
        read: function (stream, buffer, offset, length) {
          var n = input.read(buffer, offset, length);
          if (n < 0) throw new FS.ErrnoError(EIO);
          progress(false);
          return n;
        }
      };
    }
    FS.mkdev(outputName, device(0, keepOutput));
    FS.mkdev('/dev/page-out', device(1, function (bytes) { out.take(bytes); }));
    FS.mkdev('/dev/page-err', device(2, function (bytes) { err.take(bytes); }));
    // The standard output and error take descriptors 1 and 2 again.
    FS.close(FS.streams[1]);
    if (FS.open('/dev/page-out', 'w').fd !== 1) throw new Error('standard output not at 1');
    FS.close(FS.streams[2]);
    if (FS.open('/dev/page-err', 'w').fd !== 2) throw new Error('error stream not at 2');
    return Module.runMain([name, outputName]).then(function (status) {
      progress(true);
      if (output.part) onOutput(output.part.buffer, output.partUsed);
      var start = concat(output.start);
      var heap = Module.HEAPF64;
      var rows = [];
      for (var i = 0; i < heap[numbers + REPORT_ROWS]; i++) {
        var from = heap[numbers + REPORT_ROW_OUTPUT_START + i];
        var to = heap[numbers + REPORT_ROW_OUTPUT_END + i];
        if (to > start.length) break;
        var line = report + REPORT_ROW_INPUT + i * REPORT_ROW_BYTES;
        rows.push({ input: Module.HEAPU8.slice(line, line + heap[numbers + REPORT_ROW_INPUT_SIZE + i]),
                    output: start.slice(from, to) });
      }
      var errors = err.bytes();
      return {
        status: status,
        outputStart: start,
        outputSize: output.bytes,
        console: concat([out.bytes(), errors]),
        errors: errors,  // what the program said of a failure
        records: heap[numbers + REPORT_RECORDS],
        rows: rows
      };
    });
  });
}

// What `program` makes of `bytes` as a file of their own.
function convertBytes(program, bytes) {
  var input = new Input(bytes.length, null);
  input.add(bytes.slice().buffer);
  input.end();
  return runProgram(program, input, 'sample.txt', 'sample-out.txt', null, null).then(function (result) {
    return result.outputStart.slice(0, result.outputSize);
  });
}

function failure(error) {
  return { name: error && error.name || 'Error', message: String(error && error.message || error) };
}

var runs = {};  // by the page's id: each run's Input
var requestHandlers = {
  convert: function (request, reply) {
    var input = null;
    if (request.opened) {
      input = new Input(request.size, function () { self.postMessage({ type: 'consumed', id: request.id }); });
      runs[request.id] = input;
    }
    runProgram(request.program, input, request.name, request.outputName, function (progress) {
      self.postMessage({ type: 'progress', id: request.id, progress: progress });
    }, function (buffer, size) {
      self.postMessage({ type: 'output', id: request.id, buffer: buffer, size: size }, [buffer]);
    }).then(function (result) {
      delete runs[request.id];
      reply(result);
    }, function (error) {
      delete runs[request.id];
      self.postMessage({ type: 'failed', id: request.id, error: failure(error) });
    });
  },
  block: function (request) {
    if (runs[request.id]) runs[request.id].add(request.buffer);
  },
  end: function (request) {
    if (runs[request.id]) runs[request.id].end();
  },
  'read-failed': function (request) {
    if (runs[request.id]) runs[request.id].fail();
  }
};

self.onmessage = function (event) {
  var request = event.data;
  var handler = requestHandlers[request.type];
  if (!handler) return;
  handler(request, function (value, transfer) {
    self.postMessage({ type: 'reply', id: request.id, value: value }, transfer || []);
  });
};

// Both programs compiled at the page's word, in a message's turn: WebKit,
// on a page opened as a file, never finishes a compile begun while the
// worker's script first runs.
requestHandlers.start = function () {
  Promise.all([compile('molken'), compile('flombic')]).then(function () {
    self.postMessage({ type: 'ready' });
  }, function (error) {
    self.postMessage({ type: 'start-failed', error: failure(error) });
  });
};
