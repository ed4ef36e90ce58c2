// The page's Web Worker: runs one of the programs, compiled to WebAssembly,
// on the chosen File and hands the page what it wrote. The build puts this
// and both programs' modules into one function (engine.js), whose text the
// page starts as a worker from a Blob: a page opened as a file may start no
// worker from a script file.
//
// The program reads the File where it lies, a block at a time (WORKERFS);
// its output file, standard output and error stream are devices whose
// writes are copied out as they come. The output goes to the page as one
// Blob made of Blobs of OUTPUT_PART bytes, so that the browser may keep
// them outside this worker's memory.

var OUTPUT_PART = 8 * 1024 * 1024;
var READ_AHEAD = 4 * 1024 * 1024;
var CONSOLE_KEPT = 64 * 1024;   // of the standard output, its start and its end
var PREVIEW_LINES = 8;
var PREVIEW_BYTES = 64 * 1024;
var PROGRESS_EVERY_MS = 50;
var EIO = 29;  // Emscripten's own number

function factoryFor(program) {
  return program === 'flombic' ? createFlombic : createMolken;
}

// A console stream as the page shows it: the whole error stream; of the
// standard output its start and its end, and the last progress line's
// record field.
function ConsoleKeeper() {
  this.head = [];
  this.headBytes = 0;
  this.tail = [];
  this.tailBytes = 0;
  this.records = 0;
  this.last = new Uint8Array(0);  // the end of what came, for the field
}
ConsoleKeeper.prototype.take = function (bytes) {
  // A progress line begins ESC [ 1 A; FLOMBIC's end banner has another escape.
  for (var at = bytes.indexOf(0x1b); at >= 0; at = bytes.indexOf(0x1b, at + 1)) {
    if (at + 1 >= bytes.length || bytes[at + 1] !== 0x5b || at + 2 >= bytes.length || bytes[at + 2] === 0x31) this.records++;
  }
  var joined = new Uint8Array(Math.min(this.last.length + bytes.length, 4096));
  var fromLast = joined.length - bytes.length;
  if (fromLast > 0) {
    joined.set(this.last.subarray(this.last.length - fromLast), 0);
    joined.set(bytes, fromLast);
  } else {
    joined.set(bytes.subarray(bytes.length - joined.length), 0);
  }
  this.last = joined;
  if (this.headBytes < CONSOLE_KEPT) {
    var room = CONSOLE_KEPT - this.headBytes;
    this.head.push(bytes.slice(0, room));
    this.headBytes += Math.min(room, bytes.length);
    bytes = bytes.subarray(room);
    if (bytes.length === 0) return;
  }
  this.tail.push(bytes.slice());
  this.tailBytes += bytes.length;
  while (this.tail.length > 1 && this.tailBytes - this.tail[0].length >= CONSOLE_KEPT) {
    this.tailBytes -= this.tail.shift().length;
  }
};
// The first field of the last progress line that came whole.
ConsoleKeeper.prototype.field = function () {
  var bytes = this.last;
  var end = bytes.length;
  while (end > 0 && bytes[end - 1] !== 0x0a) end--;
  var start = end;
  while (start > 0 && bytes[start - 1] !== 0x1b) start--;
  if (start === 0) return new Uint8Array(0);
  start += 3;  // past ESC [ 1 A
  var stop = end;
  while (stop > start && (bytes[stop - 1] === 0x20 || bytes[stop - 1] === 0x0a || bytes[stop - 1] === 0x0d)) stop--;
  return bytes.slice(start, Math.max(start, stop));
};
function concat(parts) {
  var size = 0;
  parts.forEach(function (part) { size += part.length; });
  var all = new Uint8Array(size);
  var at = 0;
  parts.forEach(function (part) { all.set(part, at); at += part.length; });
  return all;
}
// The bytes the page's console shows: the standard output's start, its end
// from a progress line on, so that no line is cut in two, and then the error
// stream's message, which comes last on the same screen.
function consoleBytes(out, err) {
  var tail = concat(out.tail);
  var cut = tail.indexOf(0x1b);
  if (cut > 0) tail = tail.subarray(cut);
  return concat(out.head.concat([tail], err.head, err.tail));
}

// Runs `program` on `file`, whose output is named `outputName`, and calls
// `onProgress` now and then; resolves to what it wrote and its status.
function runProgram(program, file, outputName, onProgress) {
  var output = { parts: [], pending: [], pendingBytes: 0, bytes: 0, first: [] };
  var out = new ConsoleKeeper();
  var err = new ConsoleKeeper();
  var bytesRead = 0;
  var lastProgress = 0;
  var status = null;
  function progress(force) {
    if (!onProgress) return;
    var now = Date.now();
    if (!force && now - lastProgress < PROGRESS_EVERY_MS) return;
    lastProgress = now;
    onProgress({ bytes: bytesRead, total: file.size, records: out.records, field: out.field() });
  }
  function keepOutput(bytes) {
    var copy = bytes.slice();
    if (output.bytes < PREVIEW_BYTES) output.first.push(copy);
    output.bytes += copy.length;
    output.pending.push(copy);
    output.pendingBytes += copy.length;
    if (output.pendingBytes >= OUTPUT_PART) {
      output.parts.push(new Blob(output.pending));
      output.pending = [];
      output.pendingBytes = 0;
    }
  }
  var moduleSettings = {
    print: function () {},
    printErr: function () {},
    onExit: function (code) { status = code; }
  };
  return factoryFor(program)(moduleSettings).then(function (Module) {
    var FS = Module.FS;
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
    // The input where it lies, read READ_AHEAD bytes at a time (each read
    // of a File is a trip to the browser), its reads counted and a failed
    // one an I/O error, as a disk's would be.
    var workerfs = FS.filesystems.WORKERFS;
    var ahead = new Uint8Array(0);
    var aheadStart = 0;
    workerfs.stream_ops.read = function (stream, buffer, offset, length, position) {
      var source = stream.node.contents;
      if (position >= source.size) return 0;
      if (position < aheadStart || position >= aheadStart + ahead.length) {
        try {
          ahead = new Uint8Array(new FileReaderSync().readAsArrayBuffer(
              source.slice(position, position + READ_AHEAD)));
        } catch (e) {
          throw new FS.ErrnoError(EIO);
        }
        aheadStart = position;
        if (ahead.length === 0) return 0;
      }
      var n = Math.min(length, aheadStart + ahead.length - position);
      buffer.set(ahead.subarray(position - aheadStart, position - aheadStart + n), offset);
      bytesRead = position + n;
      progress(false);
      return n;
    };
    FS.mkdir('/chosen');
    FS.mount(workerfs, { files: [file] }, '/chosen');
    FS.mkdir('/work');
    FS.symlink('/chosen/' + file.name, '/work/' + file.name);
    FS.mkdev('/work/' + outputName, device(0, keepOutput));
    FS.mkdev('/dev/page-out', device(1, function (bytes) { out.take(bytes); }));
    FS.mkdev('/dev/page-err', device(2, function (bytes) { err.take(bytes); }));
    // The standard output and error take descriptors 1 and 2 again.
    FS.close(FS.streams[1]);
    if (FS.open('/dev/page-out', 'w').fd !== 1) throw new Error('standard output not at 1');
    FS.close(FS.streams[2]);
    if (FS.open('/dev/page-err', 'w').fd !== 2) throw new Error('error stream not at 2');
    FS.chdir('/work');
    var returned = Module.callMain([file.name, outputName]);
    if (status === null) status = returned;
    progress(true);
    output.parts.push(new Blob(output.pending));
    var blob = new Blob(output.parts, { type: 'application/octet-stream' });
    // A browser out of room for Blobs says so only when one is read.
    if (blob.size > 0) {
      try {
        new FileReaderSync().readAsArrayBuffer(blob.slice(blob.size - 1));
      } catch (e) {
        var full = new Error(String(blob.size));
        full.name = 'OutputTooLarge';
        throw full;
      }
    }
    return {
      status: status,
      output: blob,
      outputSize: output.bytes,
      outputStart: concat(output.first).slice(0, PREVIEW_BYTES),
      console: consoleBytes(out, err),
      records: out.records
    };
  });
}

// The first lines of the input, each converted alone: the preview shows
// each line beside what the program makes of it. None after a 0x1A, where
// the input ends.
function previewLines(program, file) {
  var bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, PREVIEW_BYTES)));
  var lines = [];
  var start = 0;
  for (var i = 0; i < bytes.length && lines.length < PREVIEW_LINES; i++) {
    if (bytes[i] === 0x1a) {
      lines.push(bytes.slice(start, i + 1));
      start = bytes.length;
      break;
    }
    if (bytes[i] === 0x0a) {
      lines.push(bytes.slice(start, i + 1));
      start = i + 1;
    }
  }
  if (lines.length < PREVIEW_LINES && start < bytes.length && bytes.length === file.size) {
    lines.push(bytes.slice(start));
  }
  var rows = [];
  var chain = Promise.resolve();
  lines.forEach(function (line) {
    chain = chain.then(function () {
      return runProgram(program, new File([line], 'line.txt'), 'line-out.txt', null);
    }).then(function (result) {
      rows.push({ input: line, output: result.outputStart });
    });
  });
  return chain.then(function () { return rows; });
}

self.onmessage = function (event) {
  var request = event.data;
  var started = Date.now();
  runProgram(request.program, request.file, request.outputName, function (progress) {
    self.postMessage({ type: 'progress', progress: progress });
  }).then(function (result) {
    result.milliseconds = Date.now() - started;
    if (result.status !== 0 || request.file.size === 0) return result;
    return previewLines(request.program, request.file).then(function (rows) {
      result.preview = rows;
      return result;
    }, function () {
      return result;
    });
  }).then(function (result) {
    self.postMessage({ type: 'done', result: result });
  }, function (error) {
    self.postMessage({ type: 'failed', error: String(error && error.message || error),
                       name: error && error.name || '' });
  });
};
