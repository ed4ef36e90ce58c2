// The page's modules read their input from blocks that the page hands the
// worker one after another: a read that finds no block yet sleeps
// (Asyncify) until the next one comes, and the worker takes its messages
// meanwhile.
mergeInto(LibraryManager.library, {
  fd_read__deps: ['$SYSCALLS', '$FS', '$Asyncify'],
  fd_read: function (fd, iov, iovcnt, pnum) {
    function read() {
      try {
        var stream = SYSCALLS.getStreamFromFD(fd);
        var num = SYSCALLS.doReadv(stream, iov, iovcnt);
        {{{ makeSetValue('pnum', 0, 'num', 'i32') }}};
        return 0;
      } catch (e) {
        if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
        return e.errno;
      }
    }
    var stream = FS.getStream(fd);
    var node = stream && stream.node;
    // Waking up, the read goes through handleSleep once more, which ends the
    // wake-up and returns what the read gave.
    if (Asyncify.state === Asyncify.State.Normal && (!node || !node.whenReadable || node.whenReadable(null))) {
      return read();
    }
    return Asyncify.handleSleep(function (wakeUp) {
      var resume = function () { wakeUp(read()); };
      if (node.whenReadable(resume)) resume();
    });
  }
});
