// Runs main and resolves to its exit status, also where it slept in a read
// on the way: then main returns only after the last wake-up, to Asyncify.
Module['runMain'] = function (args) {
  var returned = callMain(args);
  if (Asyncify.currData) return Asyncify.whenDone();
  return Promise.resolve(EXITSTATUS === undefined ? returned : EXITSTATUS);
};
