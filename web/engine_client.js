// The page's side of the conversation with its worker (worker.js): starts
// it when the page loads, with the engine this browser can run, reads the
// chosen file a block at a time and hands the blocks over as ArrayBuffers,
// a few ahead of the program, and passes on what the worker tells.
var ConverterEngine = (function () {
  'use strict';

  var BLOCK_BYTES = 16 * 1024 * 1024;
  var FIRST_BLOCK_BYTES = 1024 * 1024;  // small, so that the program starts soon
  var BLOCKS_AHEAD = 5;  // read or sent, and not yet used up by the program
  var READS_AT_ONCE = 3;
  // (func (result v128) i32.const 0 i8x16.splat): valid where WebAssembly
  // has its vectors.
  var VECTOR_TEST = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                    10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

  // What this browser lacks to convert, or null.
  function missing() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.validate !== 'function') return 'WebAssembly';
    if (typeof Worker !== 'function' || typeof Blob !== 'function' || typeof URL !== 'function') {
      return 'Web Workers';
    }
    return null;
  }

  function variant() {
    try {
      return WebAssembly.validate(VECTOR_TEST) ? 'simd' : 'plain';
    } catch (e) {
      return 'plain';
    }
  }

  // The worker's script as text: in the page itself where it is one file,
  // else from its engine script, which defines converterWorker.
  function workerSource(name) {
    var inline = document.getElementById('engine-' + name);
    if (inline) return Promise.resolve(inline.textContent);
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = 'engine-' + name + '.js';
      script.onload = function () {
        resolve('(' + converterWorker.toString() + ')()');
      };
      script.onerror = function () {
        reject(new Error(script.src + ' could not be loaded'));
      };
      document.head.appendChild(script);
    });
  }

  function readBlock(file, start, size) {
    var piece = file.slice(start, Math.min(file.size, start + (size || BLOCK_BYTES)));
    if (piece.arrayBuffer) return piece.arrayBuffer();
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () { resolve(reader.result); };
      reader.onerror = function () { reject(reader.error); };
      reader.readAsArrayBuffer(piece);
    });
  }

  function engineError(message) {
    return { name: 'EngineFailed', message: String(message) };
  }

  function Engine() {
    this.source = null;
    this.worker = null;
    this.run = null;
    this.pending = {};
    this.nextId = 1;
    this.launch();
  }

  Engine.prototype.launch = function () {
    var engine = this;
    var started = false;
    if (!this.source || this.failed) this.source = workerSource(variant());
    this.failed = false;
    this.ready = this.source.then(function (text) {
      var url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
      var worker;
      try {
        worker = new Worker(url);
      } catch (e) {
        URL.revokeObjectURL(url);
        throw e;
      }
      engine.worker = worker;
      // Revoked only once the worker runs: WebKit loads it later.
      return new Promise(function (resolve, reject) {
        worker.onmessage = function (event) {
          var data = event.data;
          if (data.type === 'ready') {
            started = true;
            URL.revokeObjectURL(url);
            resolve();
          } else if (data.type === 'start-failed') {
            URL.revokeObjectURL(url);
            reject(new Error(data.error.message));
          } else {
            engine.take(data);
          }
        };
        worker.onerror = function (event) {
          event.preventDefault();
          var why = event.message || 'the worker stopped';
          if (started) {
            engine.lost(why);
          } else {
            URL.revokeObjectURL(url);
            reject(new Error(why));
          }
        };
        worker.postMessage({ type: 'start' });
      });
    });
    // A start that failed is told to whoever asks next, who starts anew.
    this.ready.catch(function () {
      engine.failed = true;
      if (engine.worker) engine.worker.terminate();
      engine.worker = null;
    });
  };

  // The worker is gone: whatever waited on it fails, and the next request
  // starts a new one.
  Engine.prototype.lost = function (why) {
    var run = this.run;
    var pending = this.pending;
    this.stop();
    if (run) run.callbacks.onError(engineError(why));
    Object.keys(pending).forEach(function (id) { pending[id].reject(engineError(why)); });
  };

  Engine.prototype.stop = function () {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.run = null;
    this.pending = {};
    this.launch();
  };

  Engine.prototype.post = function (message, transfer) {
    this.worker.postMessage(message, transfer || []);
  };

  Engine.prototype.take = function (data) {
    var run = this.run && this.run.id === data.id ? this.run : null;
    if (data.type === 'consumed' && run) {
      run.inFlight--;
      this.pump(run);
    } else if (data.type === 'output' && run) {
      run.output.push(new Blob([new Uint8Array(data.buffer, 0, data.size)]));
    } else if (data.type === 'progress' && run) {
      if (run.callbacks.onProgress) run.callbacks.onProgress(data.progress);
    } else if (data.type === 'reply' && run) {
      this.run = null;
      this.finish(run, data.value);
    } else if (data.type === 'failed' && run) {
      this.run = null;
      run.callbacks.onError(data.error);
    } else if (this.pending[data.id]) {
      var waiting = this.pending[data.id];
      delete this.pending[data.id];
      if (data.type === 'reply') waiting.resolve(data.value);
      else waiting.reject(data.error);
    }
  };

  // A browser out of room for Blobs says so only when one is read; in
  // WebKit a worker of a page opened as a file may read none, so the page
  // does.
  Engine.prototype.finish = function (run, result) {
    var output = result.status === 0 ? new Blob(run.output, { type: 'application/octet-stream' }) : null;
    result.output = output;
    delete result.outputStart;
    var done = function () {
      result.milliseconds = performance.now() - run.started;
      run.callbacks.onDone(result);
    };
    if (!output || output.size === 0) return done();
    readBlock(output, output.size - 1).then(done, function () {
      run.callbacks.onError({ name: 'OutputTooLarge', message: String(output.size) });
    });
  };

  // Reads blocks, READS_AT_ONCE at a time (each read is a trip to the
  // browser; two at once take about half the time of one after the
  // other), and sends them in order while fewer than BLOCKS_AHEAD wait in
  // the worker.
  Engine.prototype.pump = function (run) {
    var engine = this;
    while (run.reads.length < READS_AT_ONCE && run.next < run.size &&
           run.inFlight + run.reads.length < BLOCKS_AHEAD) {
      var start = run.next;
      run.next = Math.min(run.size, start + BLOCK_BYTES);
      run.reads.push({ bytes: run.next - start, read: readBlock(run.file, start) });
    }
    if (run.sending || run.reads.length === 0) return;
    run.sending = true;
    var head = run.reads[0];
    head.read.then(function (buffer) {
      run.sending = false;
      if (engine.run !== run) return;
      run.reads.shift();
      var length = buffer.byteLength;  // before the transfer empties it
      run.inFlight++;
      engine.post({ type: 'block', id: run.id, buffer: buffer }, [buffer]);
      // A file that shrank ends where its bytes did.
      if (length < head.bytes) run.next = run.size;
      if (run.next >= run.size && (length < head.bytes || run.reads.length === 0)) {
        run.reads = [];
        engine.post({ type: 'end', id: run.id });
      } else {
        engine.pump(run);
      }
    }, function () {
      run.sending = false;
      run.reads = [];
      run.next = run.size;
      if (engine.run === run) engine.post({ type: 'read-failed', id: run.id });
    });
  };

  // Converts `file` with `program`, its output named `outputName`.
  Engine.prototype.convert = function (file, program, outputName, callbacks) {
    var engine = this;
    var run = { id: this.nextId++, file: file, callbacks: callbacks, started: performance.now(),
                size: 0, next: 0, reads: [], sending: false, inFlight: 0, output: [] };
    if (this.failed) this.launch();
    this.run = run;
    this.ready.then(function () {
      if (engine.run !== run) return;
      // The first block tells whether the file opens at all: one that is
      // gone, or a folder, is not found, and the program then finds no
      // file. Chromium gives a size of 0 for a file gone before it was
      // asked, and reads none of it for an empty slice: the File itself
      // is read then. A file that is there but cannot be read (changed
      // since it was chosen) opens, and its first read fails.
      var first = file.size === 0 && file.arrayBuffer ? file.arrayBuffer() : readBlock(file, 0, FIRST_BLOCK_BYTES);
      return first.then(function (buffer) {
        return { buffer: buffer };
      }, function (error) {
        return { buffer: null, gone: error && error.name === 'NotFoundError' };
      }).then(function (read) {
        if (engine.run !== run) return;
        run.size = read.gone ? 0 : file.size;
        engine.post({ type: 'convert', id: run.id, program: program, name: file.name,
                      outputName: outputName, size: run.size, opened: !read.gone });
        if (read.gone) return;
        if (!read.buffer) {
          engine.post({ type: 'read-failed', id: run.id });
          return;
        }
        run.next = read.buffer.byteLength;
        run.inFlight = 1;
        engine.post({ type: 'block', id: run.id, buffer: read.buffer }, [read.buffer]);
        if (run.next >= run.size) engine.post({ type: 'end', id: run.id });
        else engine.pump(run);
      });
    }, function (error) {
      if (engine.run !== run) return;
      engine.run = null;
      callbacks.onError(engineError(error.message));
    });
  };

  // Stops the run in hand; no callback of it follows.
  Engine.prototype.cancel = function () {
    if (this.run) this.stop();
  };

  // A request of `type` to the worker, answered by its handler's reply.
  Engine.prototype.request = function (type, fields, transfer) {
    var engine = this;
    if (this.failed) this.launch();
    return this.ready.then(function () {
      return new Promise(function (resolve, reject) {
        var id = engine.nextId++;
        engine.pending[id] = { resolve: resolve, reject: reject };
        var message = { type: type, id: id };
        Object.keys(fields || {}).forEach(function (key) { message[key] = fields[key]; });
        engine.post(message, transfer);
      });
    }, function (error) {
      throw engineError(error.message);
    });
  };

  return {
    missing: missing,
    readBlock: readBlock,
    start: function () { return new Engine(); }
  };
})();
