// Prepended to the Node programs: they see the process's CONVERTER_
// variables as a native program does. Emscripten's environment holds a few
// fixed variables else, the locale's among them, which stay as they are.
// Plain ES5: Emscripten's optimizer reads this file.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  for (var name in process.env) {
    if (name.indexOf('CONVERTER_') === 0) ENV[name] = process.env[name];
  }
});
