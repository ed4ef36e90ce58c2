// The page: takes one file or several, looks at each before converting and
// warns of what the programs would make of it, starts the worker that runs
// the chosen program on each in turn, shows its progress, console and
// first records, and offers the outputs, one by one or as one .zip.
// It moves bytes only; every conversion and message is the program's own.
(function () {
  'use strict';

  var TEXTS = {
    en: {
      title: 'MOLKEN and FLOMBIC',
      privacy: 'Your files stay on this computer: after loading, this page makes no network request, uploads nothing and does no tracking.',
      file: 'Dictionary files (Shift-JIS text, one or several)',
      drop: 'or drop them here',
      program: 'Program',
      molken: 'MOLKEN: clean the first field, positions of the markers before the line',
      flombic: 'FLOMBIC: the first field on a line of its own, the second in brackets',
      convert: 'Convert',
      cancel: 'Cancel',
      console: function (name) { return 'Console: ' + name; },
      preview: 'The first records',
      legend: 'TAB, CR, LF and EOF in boxes are a tab, a carriage return, a line feed and the end-of-file mark (1A).',
      input: 'Input line',
      output: 'Output',
      batch: 'Files',
      switchTo: '日本語',
      sampleOf: function (name) { return 'What each program makes of the first line of ' + name + ':'; },
      sampleExample: 'What each program makes of a line of the example:',
      noFile: 'Choose a file first.',
      starting: 'Starting…',
      progress: function (p) {
        return percent(p) + ' of ' + size(p.total) + ' read, ' + p.records.toLocaleString('en') +
               ' records' + (p.field ? ': ' + p.field : '');
      },
      batchProgress: function (n, count, name) { return 'File ' + n + ' of ' + count + ': ' + name; },
      done: function (r) {
        return 'Done in ' + seconds(r.milliseconds) + ': ' + r.records.toLocaleString('en') +
               ' records, ' + size(r.outputSize) + ' of output.';
      },
      batchDone: function (good, count) {
        return good + ' of ' + count + ' files converted.';
      },
      row: function (r) { return r.records.toLocaleString('en') + ' records, ' + size(r.outputSize); },
      waiting: 'waiting',
      converting: 'converting…',
      notRun: 'not converted',
      download: function (name) { return 'Download ' + name; },
      downloadZip: function (name, count) { return 'Download all ' + count + ' as ' + name; },
      zipping: 'Making the .zip…',
      empty: 'The file is empty: there is nothing to convert, and the output would be empty too.',
      failed: function (name, program) {
        return 'The conversion of ' + name + ' failed, and there is nothing to download. ' + program +
               ' said, in the console below:';
      },
      failedAdvice: 'What to try: choose the file again, as it may have been changed, moved or deleted since ' +
                    'it was chosen. If it lies on a USB stick or a network folder, copy it to this computer ' +
                    'first. A folder cannot be converted: choose the files in it.',
      batchFailed: function (bad) {
        return bad + (bad === 1 ? ' file' : ' files') + ' could not be converted; the others are below, each with its own download.';
      },
      cancelled: 'Cancelled. Nothing was written and there is nothing to download.',
      batchCancelled: 'Cancelled. The files converted before are below, each with its own download; the others were not converted.',
      zipTooLarge: 'The outputs together are too large for one .zip (4 GiB): download them one by one below.',
      crashed: function (why) {
        return 'The conversion stopped: the browser could not give it what it needed (' + why + '). Nothing was written.';
      },
      crashedAdvice: 'What to try: close other tabs and convert again. A large file may need more memory than ' +
                     'this browser gives a page: the programs for Node or the command line convert any size.',
      noEngine: function (why) {
        return 'The converter could not be started in this browser (' + why + '). Nothing was converted.';
      },
      missing: function (what) {
        return 'This browser cannot run the converter: it has no ' + what + '. Nothing was converted.';
      },
      missingAdvice: 'What to try: open the page in another browser, or use the programs for Node or the command line.',
      noEngineAdvice: 'What to try: reload the page and convert again. If that does not help, open the page in ' +
                      'another browser, or use the programs for Node or the command line.',
      tooLarge: function (bytes) {
        return 'The output (' + bytes + ') is more than this browser can keep for a download, so nothing was written.';
      },
      tooLargeAdvice: 'What to try: convert a smaller file, or use the programs for Node or the command line.',
      notText: function (name) {
        return name + ' does not look like a text file: it holds bytes that no text has, such as NUL. ' +
               'It may be a picture, a program or a word processor\'s document. It can still be converted, ' +
               'byte for byte, but the records will make little sense: choose the dictionary saved as plain text.';
      },
      utf8: function (name, number) {
        return name + ' seems to be saved as UTF-8, not Shift-JIS: line ' + number + ' reads as UTF-8 text. ' +
               'The programs read every byte as Shift-JIS, so its Japanese would come out garbled and the ' +
               'markers\' positions counted in the wrong bytes. Save it as Shift-JIS first: in Notepad, ' +
               '"Save as" with the encoding ANSI (on Japanese Windows); in other editors, the encoding ' +
               'Shift_JIS (also called SJIS or CP932). It can still be converted as it is. Line ' + number + ':';
      },
      cut: function (name, number, program) {
        return 'Line ' + number + ' of ' + name + ' has a character in its first field whose second byte ' +
               program + ' takes for a marker or a drop, such as タ, ポ or ミ: ' + program + ' cuts it in two, ' +
               'as it always did, and its record may then not read as Shift-JIS in other programs ' +
               '(iconv says "illegal input sequence"). Write the word another way, or check that record. ' +
               'The line, and what ' + program + ' makes of it:';
      }
    },
    ja: {
      title: 'MOLKEN と FLOMBIC',
      privacy: 'ファイルはこのコンピューターから出ません。読み込み後、このページは通信せず、何もアップロードせず、追跡もしません。',
      file: '辞書ファイル（シフトJISのテキスト、複数可）',
      drop: 'またはここにドロップ',
      program: 'プログラム',
      molken: 'MOLKEN：第1フィールドを整え、マーカーの位置を行頭に書く',
      flombic: 'FLOMBIC：第1フィールドを1行に、第2フィールドを括弧に',
      convert: '変換',
      cancel: '中止',
      console: function (name) { return 'コンソール：' + name; },
      preview: '最初のレコード',
      legend: '枠の中の TAB・CR・LF・EOF は、タブ・復帰・改行・ファイル終端記号（1A）です。',
      input: '入力行',
      output: '出力',
      batch: 'ファイル',
      switchTo: 'English',
      sampleOf: function (name) { return name + ' の最初の行を各プログラムで変換すると：'; },
      sampleExample: '例の1行を各プログラムで変換すると：',
      noFile: '先にファイルを選んでください。',
      starting: '開始しています…',
      progress: function (p) {
        return size(p.total) + ' のうち ' + percent(p) + ' を読み込み、' +
               p.records.toLocaleString('ja') + ' レコード' + (p.field ? '：' + p.field : '');
      },
      batchProgress: function (n, count, name) { return count + ' 個中 ' + n + ' 個目：' + name; },
      done: function (r) {
        return seconds(r.milliseconds) + 'で完了：' + r.records.toLocaleString('ja') + ' レコード、出力 ' +
               size(r.outputSize) + '。';
      },
      batchDone: function (good, count) { return count + ' 個中 ' + good + ' 個のファイルを変換しました。'; },
      row: function (r) { return r.records.toLocaleString('ja') + ' レコード、' + size(r.outputSize); },
      waiting: '待機中',
      converting: '変換中…',
      notRun: '変換していません',
      download: function (name) { return name + ' をダウンロード'; },
      downloadZip: function (name, count) { return count + ' 個をまとめて ' + name + ' でダウンロード'; },
      zipping: '.zip を作っています…',
      empty: 'ファイルが空です。変換するものがなく、出力も空になります。',
      failed: function (name, program) {
        return name + ' の変換に失敗しました。ダウンロードできるものはありません。' + program +
               ' のメッセージは下のコンソールにあります：';
      },
      failedAdvice: '対処：ファイルを選び直してください。選んだ後に変更・移動・削除されたのかもしれません。' +
                    'USB メモリーやネットワーク上のフォルダーにあるなら、先にこのコンピューターにコピーしてください。' +
                    'フォルダーは変換できません。中のファイルを選んでください。',
      batchFailed: function (bad) {
        return bad + ' 個のファイルを変換できませんでした。他のファイルはそれぞれ下からダウンロードできます。';
      },
      cancelled: '中止しました。何も書き出されず、ダウンロードできるものはありません。',
      batchCancelled: '中止しました。それまでに変換したファイルは、下からそれぞれダウンロードできます。残りは変換していません。',
      zipTooLarge: '出力の合計が1つの .zip（4 GiB）には大きすぎます。下から1つずつダウンロードしてください。',
      crashed: function (why) {
        return '変換が止まりました。ブラウザーが必要なものを用意できませんでした（' + why + '）。何も書き出されていません。';
      },
      crashedAdvice: '対処：他のタブを閉じてから、もう一度変換してください。大きいファイルには、このブラウザーが' +
                     'ページに与える以上のメモリーが要るのかもしれません。Node 用またはコマンドラインのプログラムなら、' +
                     'どんな大きさでも変換できます。',
      noEngine: function (why) {
        return 'このブラウザーでは変換プログラムを開始できませんでした（' + why + '）。何も変換していません。';
      },
      missing: function (what) {
        return 'このブラウザーには ' + what + ' がないため、変換プログラムを動かせません。何も変換していません。';
      },
      missingAdvice: '対処：別のブラウザーで開くか、Node 用またはコマンドラインのプログラムを使ってください。',
      noEngineAdvice: '対処：ページを再読み込みして、もう一度変換してください。それでも駄目なら、別のブラウザーで' +
                      '開くか、Node 用またはコマンドラインのプログラムを使ってください。',
      tooLarge: function (bytes) {
        return '出力（' + bytes + '）がこのブラウザーでダウンロード用に保持できる量を超えたため、何も書き出されていません。';
      },
      tooLargeAdvice: '対処：小さいファイルにするか、Node 用またはコマンドラインのプログラムを使ってください。',
      notText: function (name) {
        return name + ' はテキストファイルではないようです。NUL など、テキストにはないバイトを含んでいます。' +
               '画像、プログラム、ワープロの文書かもしれません。このままでもバイトどおりに変換できますが、' +
               '意味のあるレコードにはならないでしょう。テキスト形式で保存した辞書を選んでください。';
      },
      utf8: function (name, number) {
        return name + ' はシフトJISではなく UTF-8 で保存されているようです。' + number + ' 行目が UTF-8 として読めます。' +
               'プログラムはすべてのバイトをシフトJISとして読むため、日本語は文字化けし、マーカーの位置も' +
               '違うバイトで数えられます。先にシフトJISで保存し直してください。メモ帳なら「名前を付けて保存」で' +
               '文字コード ANSI（日本語版 Windows）、他のエディターなら Shift_JIS（SJIS、CP932 とも）を選びます。' +
               'このままでも変換はできます。' + number + ' 行目：';
      },
      cut: function (name, number, program) {
        return name + ' の ' + number + ' 行目の第1フィールドに、2バイト目を ' + program +
               ' がマーカーまたは削除記号とみなす文字（タ・ポ・ミなど）があります。' + program +
               ' は昔からこの文字を2つに切ります。そのレコードは他のプログラムでシフトJISとして読めないことが' +
               'あります（iconv では "illegal input sequence"）。単語を別の書き方にするか、そのレコードを確かめてください。' +
               'その行と、' + program + ' による変換結果：';
      }
    }
  };

  // The example's line, which each program converts before a file is chosen.
  var EXAMPLE_LINE = new Uint8Array([0x6b, 0x61, 0x7c, 0x6e, 0x5e, 0x6a, 0x69, 0x09, 0x82, 0xa9, 0x82, 0xf1,
                                     0x82, 0xb6, 0x09, 0x6b, 0x61, 0x6e, 0x6a, 0x69, 0x0d, 0x0a]);
  var PROGRAMS = ['molken', 'flombic'];
  // A .zip without its 64-bit extension, as fflate writes it, ends below 4 GiB.
  var ZIP_LIMIT = 4 * 1024 * 1024 * 1024 - 1;

  var sjis = new TextDecoder('shift_jis');
  var $ = function (id) { return document.getElementById(id); };
  var form = $('form'), fileInput = $('file'), convertButton = $('convert'), cancelButton = $('cancel');
  var bar = $('progress'), progressText = $('progress-text'), message = $('message'), advice = $('advice');
  var download = $('download'), zipLink = $('zip');
  var language = (navigator.language || 'en').toLowerCase().indexOf('ja') === 0 ? 'ja' : 'en';
  var engine = null;       // the conversions'
  var looker = null;       // the looks', so that a look never waits for a conversion
  var running = false;     // a conversion is on its way
  var chosen = [];         // the files to convert
  var chosenSerial = 0;    // which choice the looks belong to
  var looks = [];          // what the worker saw in each chosen file, by its index
  var exampleLook = null;
  var shown = {};          // functions that draw each part of the page in the current language
  var outputs = [];        // the blob URLs to revoke on the next choice

  function percent(p) { return p.total ? Math.floor(100 * p.bytes / p.total) + ' %' : '100 %'; }
  function size(bytes) {
    if (bytes < 1024) return bytes + ' B';
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KiB';
    return (bytes / 1024 / 1024).toFixed(1) + ' MiB';
  }
  function seconds(ms) { return (ms / 1000).toFixed(2) + ' s'; }
  function texts() { return TEXTS[language]; }
  function program() { return form.querySelector('input[name=program]:checked').value; }

  // Each part of the page draws itself again when the language changes.
  function show(part, draw) {
    if (draw) shown[part] = draw;
    else delete shown[part];
    if (draw) draw();
  }
  function redraw() {
    Object.keys(shown).forEach(function (part) { shown[part](); });
  }

  function applyLanguage() {
    document.documentElement.lang = language;
    // Only what differs: a text set again would count as painted anew.
    document.querySelectorAll('[data-text]').forEach(function (element) {
      var text = texts()[element.getAttribute('data-text')];
      if (element.textContent !== text) element.textContent = text;
    });
    var other = language === 'ja' ? 'en' : 'ja';
    if ($('language').textContent !== texts().switchTo) $('language').textContent = texts().switchTo;
    $('language').lang = other;
    document.title = texts().title;
    redraw();
  }
  $('language').addEventListener('click', function () {
    language = language === 'ja' ? 'en' : 'ja';
    applyLanguage();
  });

  // Bytes as the preview shows them, into `cell`: Shift-JIS text, its tabs,
  // line ends and end-of-file mark as marked names.
  var MARKS = { '\t': 'TAB', '\r': 'CR', '\n': 'LF', '\x1a': 'EOF' };
  function showVisible(cell, bytes, decoder) {
    var text = (decoder || sjis).decode(bytes);
    var plain = '';
    for (var i = 0; i < text.length; i++) {
      var mark = MARKS[text[i]];
      if (!mark) {
        plain += text[i];
        continue;
      }
      if (plain) cell.appendChild(document.createTextNode(plain));
      plain = '';
      var span = document.createElement('span');
      span.className = 'mark';
      span.textContent = mark;
      cell.appendChild(span);
      if (text[i] === '\n') cell.appendChild(document.createElement('br'));
    }
    if (plain) cell.appendChild(document.createTextNode(plain));
  }

  // What a console window shows once the program is done: cursor up and
  // carriage return move the cursor, other escapes do nothing on screen.
  function screen(bytes) {
    var text = sjis.decode(bytes);
    var rows = [''];
    var row = 0, column = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (c === '\x1b') {
        var match = /^\x1b\[[>?0-9;]*([A-Za-z])/.exec(text.slice(i, i + 16));
        if (match) {
          if (match[1] === 'A') row = Math.max(0, row - 1);
          i += match[0].length - 1;
          continue;
        }
      }
      if (c === '\r') { column = 0; continue; }
      if (c === '\n') { row++; if (rows.length <= row) rows.push(''); continue; }
      var line = rows[row];
      while (line.length < column) line += ' ';
      rows[row] = line.slice(0, column) + c + line.slice(column + 1);
      column++;
    }
    return rows.map(function (line) { return line.replace(/ +$/, ''); }).join('\n').replace(/\n+$/, '');
  }

  function showConsole(result, name) {
    var text = result ? screen(result.console) : '';
    $('console').textContent = text;
    $('console-area').hidden = text === '';
    show('console', text === '' ? null : function () { $('console-heading').textContent = texts().console(name); });
  }

  function showPreview(rows) {
    var body = $('preview').tBodies[0];
    body.textContent = '';
    (rows || []).forEach(function (row) {
      var tr = body.insertRow();
      showVisible(tr.insertCell(), row.input);
      showVisible(tr.insertCell(), row.output);
    });
    $('preview-area').hidden = !rows || rows.length === 0;
  }

  function setMessage(text, isError, adviceText) {
    message.textContent = text;
    message.className = isError ? 'error' : '';
    advice.textContent = adviceText || '';
  }
  function showMessage(draw) {
    show('message', function () { draw(texts()); });
  }

  // A button disabled under the keyboard's focus would drop it to the
  // page's start: it goes to the button that takes over.
  function setRunning(on) {
    running = on;
    var focused = document.activeElement;
    convertButton.disabled = on;
    cancelButton.disabled = !on;
    fileInput.disabled = on;
    if (on && (focused === convertButton || focused === fileInput)) cancelButton.focus();
    if (!on && focused === cancelButton) convertButton.focus();
  }

  // The bar: hidden until a run, all red where a run failed.
  function setBar(state, value) {
    $('progress-area').hidden = state === 'hidden';
    bar.classList.toggle('failed', state === 'failed');
    if (value !== undefined) bar.value = value;
  }

  function outputName(inputName, programName) {
    var dot = inputName.lastIndexOf('.');
    if (dot <= 0) return inputName + '-' + programName;
    return inputName.slice(0, dot) + '-' + programName + inputName.slice(dot);
  }

  function clearResult() {
    outputs.forEach(function (url) { URL.revokeObjectURL(url); });
    outputs = [];
    [download, zipLink].forEach(function (link) {
      link.removeAttribute('href');
      link.removeAttribute('download');
      link.hidden = true;
    });
    $('batch').textContent = '';
    $('batch-area').hidden = true;
    showConsole(null);
    showPreview(null);
    setMessage('', false);
    setBar('hidden', 0);
    progressText.textContent = '';
    ['message', 'progress', 'download', 'batch', 'zip'].forEach(function (part) { show(part, null); });
  }

  // The engines (engine_client.js: both programs, most of the page's
  // bytes) start once the page has shown itself: nothing on screen waits
  // for them. One converts, the other looks at the chosen files, so that a
  // look never waits for a conversion.
  var engines = new Promise(function (resolve, reject) {
    function load() {
      var lacking = ConverterEngine.missing();
      if (lacking) {
        reject({ kind: 'missing', detail: lacking });
        return;
      }
      engine = ConverterEngine.start();
      looker = ConverterEngine.start();
      resolve();
    }
    // After the first paint, so that not even a measure of it waits.
    var started = false;
    function soon() {
      if (started) return;
      started = true;
      setTimeout(load, 0);
    }
    function afterLoad() {
      try {
        new PerformanceObserver(function (list) {
          if (list.getEntriesByName('first-contentful-paint').length) soon();
        }).observe({ type: 'paint', buffered: true });
      } catch (e) { /* no paint timing */ }
      setTimeout(soon, 1000);
    }
    if (document.readyState === 'complete') afterLoad();
    else window.addEventListener('load', afterLoad);
  });
  engines.catch(function () {});

  // --- Looking at the chosen files ---------------------------------------

  var LOOK_BYTES = 1024 * 1024;
  // The first LOOK_BYTES of `file`, read here: some browsers let no worker
  // read a File on a page opened as a file.
  function look(file) {
    return Promise.all([ConverterEngine.readBlock(file, 0, LOOK_BYTES), engines]).then(function (got) {
      var utf8 = isUtf8(new Uint8Array(got[0]));
      var head = got[0];
      return looker.request('look', { head: head, whole: head.byteLength === file.size }, [head]).then(function (seen) {
        seen.utf8 = utf8;
        return seen;
      });
    });
  }

  function isUtf8(bytes) {
    try {
      new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: true });
      return true;
    } catch (e) {
      return false;
    }
  }

  function lineBox(bytes, decoder) {
    var box = document.createElement('span');
    box.className = 'line';
    showVisible(box, bytes, decoder);
    return box;
  }

  // The warnings of every chosen file, for the chosen program.
  function showWarnings() {
    var area = $('warnings');
    area.textContent = '';
    var t = texts(), name = program().toUpperCase();
    chosen.forEach(function (file, i) {
      var seen = looks[i];
      if (!seen) return;
      function warn(text, boxes) {
        var p = document.createElement('p');
        p.className = 'warning';
        p.appendChild(document.createTextNode(text));
        (boxes || []).forEach(function (box) { p.appendChild(box); });
        area.appendChild(p);
      }
      if (seen.notText) {
        warn(t.notText(file.name));
        return;
      }
      if (seen.beyondAscii && seen.utf8) {
        warn(t.utf8(file.name, seen.beyondAscii.number), [lineBox(seen.beyondAscii.bytes, new TextDecoder('utf-8'))]);
      }
      var mine = seen.programs[program()];
      if (mine && mine.cut && mine.cutOutput) {
        warn(t.cut(file.name, mine.cut.number, name), [lineBox(mine.cut.bytes), lineBox(mine.cutOutput)]);
      }
    });
  }

  // Both programs' record for the first line of the first file, or of the example.
  function showSamples() {
    var seen = chosen.length && looks[0] && looks[0].first ? looks[0] : exampleLook;
    var area = $('samples');
    if (!seen || !seen.first) {
      area.hidden = true;
      return;
    }
    var body = $('sample-table').tBodies[0];
    body.textContent = '';
    var inputRow = body.insertRow();
    var label = document.createElement('th');
    label.scope = 'row';
    label.setAttribute('data-text', 'input');
    label.textContent = texts().input;
    inputRow.appendChild(label);
    showVisible(inputRow.insertCell(), seen.first.bytes);
    PROGRAMS.forEach(function (p) {
      var out = seen.programs[p] && seen.programs[p].first;
      if (!out) return;
      var tr = body.insertRow();
      var th = document.createElement('th');
      th.scope = 'row';
      th.textContent = p.toUpperCase();
      tr.appendChild(th);
      showVisible(tr.insertCell(), out);
    });
    var fromFile = seen !== exampleLook;
    var caption = chosen.length ? chosen[0].name : '';
    area.hidden = false;
    show('samples', function () {
      $('sample-caption').textContent = fromFile ? texts().sampleOf(caption) : texts().sampleExample;
    });
  }

  function lookAtChosen() {
    var serial = ++chosenSerial;
    looks = [];
    $('warnings').textContent = '';
    show('warnings', showWarnings);
    showSamples();
    // One after another, each file's warnings as soon as they are known.
    var area = $('warnings');
    area.setAttribute('aria-busy', 'true');
    var chain = Promise.resolve();
    chosen.forEach(function (file, i) {
      chain = chain.then(function () {
        return look(file).then(function (seen) {
          if (serial !== chosenSerial) return;
          looks[i] = seen;
          showWarnings();
          if (i === 0) showSamples();
        }, function () { /* a file that cannot be read fails when converted */ });
      });
    });
    chain.then(function () {
      if (serial === chosenSerial) area.setAttribute('aria-busy', 'false');
    });
  }

  function choose(files) {
    chosen = Array.prototype.slice.call(files || []);
    clearResult();
    lookAtChosen();
  }

  form.addEventListener('change', function (event) {
    if (event.target.name === 'program') showWarnings();
  });

  // --- Converting ----------------------------------------------------------

  // Runs `programName` on `file`; resolves to the worker's result, or
  // rejects with { kind, detail } when the run could not be made.
  function convertOne(file, programName, name, onProgress) {
    return engines.then(function () {
      if (cancelRequested) throw { kind: 'cancelled' };
      return new Promise(function (resolve, reject) {
        cancelRun = function () {
          engine.cancel();
          reject({ kind: 'cancelled' });
        };
        engine.convert(file, programName, name, {
          onProgress: onProgress,
          onDone: resolve,
          onError: function (error) {
            if (error.name === 'OutputTooLarge') reject({ kind: 'tooLarge', detail: Number(error.message) });
            else if (error.name === 'EngineFailed') reject({ kind: 'noEngine', detail: error.message });
            else reject({ kind: 'crashed', detail: error.name + ': ' + error.message });
          }
        });
      });
    });
  }
  var cancelRun = null;
  var cancelRequested = false;

  function linkTo(link, blob, name) {
    var url = URL.createObjectURL(blob);
    outputs.push(url);
    link.href = url;
    link.setAttribute('download', name);  // WPE's property sets no attribute
    link.hidden = false;
  }

  function failureTexts(t, failure, file, programName) {
    if (failure.kind === 'status') return [t.failed(file.name, programName), t.failedAdvice];
    if (failure.kind === 'tooLarge') return [t.tooLarge(size(failure.detail)), t.tooLargeAdvice];
    if (failure.kind === 'noEngine') return [t.noEngine(failure.detail), t.noEngineAdvice];
    if (failure.kind === 'missing') return [t.missing(failure.detail), t.missingAdvice];
    return [t.crashed(failure.detail), t.crashedAdvice];
  }

  // One file, as before there were several: its progress, its console,
  // preview and download.
  function convertSingle(file, programName) {
    var name = outputName(file.name, programName);
    var upper = programName.toUpperCase();
    return convertOne(file, programName, name, function (p) {
      setBar('running', p.total ? p.bytes / p.total : 1);
      var now = { bytes: p.bytes, total: p.total, records: p.records, field: sjis.decode(p.field) };
      show('progress', function () { progressText.textContent = texts().progress(now); });
    }).then(function (result) {
      showConsole(result, file.name);
      if (result.status !== 0) throw { kind: 'status' };
      setBar('done', 1);
      linkTo(download, result.output, name);
      showPreview(result.rows);
      show('progress', function () { progressText.textContent = texts().done(result); });
      show('download', function () { download.textContent = texts().download(name); });
      showMessage(function (t) { setMessage(file.size === 0 ? t.empty : '', false); });
    }).catch(function (failure) {
      show('progress', null);
      progressText.textContent = '';
      if (failure.kind === 'cancelled') {
        setBar('hidden', 0);
        showMessage(function (t) { setMessage(t.cancelled, false); });
        return;
      }
      setBar('failed', 1);
      showMessage(function (t) {
        var said = failureTexts(t, failure, file, upper);
        setMessage(said[0], true, said[1]);
      });
    });
  }

  // Several files: each converted in turn with its own line, a failure
  // stopping none of the others; then one .zip of the outputs.
  function convertBatch(files, programName) {
    var upper = programName.toUpperCase();
    var list = $('batch');
    var rows = files.map(function (file) {
      var li = document.createElement('li');
      var label = document.createElement('span');
      label.textContent = file.name + ': ';
      var state = document.createElement('span');
      state.className = 'state';
      var link = document.createElement('a');
      link.hidden = true;
      li.appendChild(label);
      li.appendChild(state);
      li.appendChild(document.createTextNode(' '));
      li.appendChild(link);
      list.appendChild(li);
      return { file: file, li: li, state: state, link: link, draw: function (t) { state.textContent = t.waiting; } };
    });
    function drawRows() {
      var t = texts();
      rows.forEach(function (row) { row.draw(t); });
    }
    show('batch', drawRows);
    $('batch-area').hidden = false;
    var done = [];
    var names = {};
    var stopped = false;
    var chain = Promise.resolve();
    rows.forEach(function (row, i) {
      chain = chain.then(function () {
        if (stopped || cancelRequested) {
          stopped = true;
          row.draw = function (t) { row.state.textContent = t.notRun; };
          drawRows();
          return;
        }
        var name = outputName(row.file.name, programName);
        for (var n = 2; names[name]; n++) name = outputName(row.file.name, programName + '-' + n);
        names[name] = true;
        row.draw = function (t) { row.state.textContent = t.converting; };
        drawRows();
        show('progress', function () {
          progressText.textContent = texts().batchProgress(i + 1, rows.length, row.file.name);
        });
        return convertOne(row.file, programName, name, function (p) {
          setBar('running', (i + (p.total ? p.bytes / p.total : 1)) / rows.length);
        }).then(function (result) {
          showConsole(result, row.file.name);
          if (result.status !== 0) {
            var said = sjis.decode(result.errors).trim();
            row.li.classList.add('error');
            row.draw = function (t) { row.state.textContent = said || t.failed(row.file.name, upper); };
            drawRows();
            return;
          }
          showPreview(result.rows);
          linkTo(row.link, result.output, name);
          row.draw = function (t) {
            row.state.textContent = t.row(result);
            row.link.textContent = t.download(name);
          };
          drawRows();
          done.push({ name: name, blob: result.output });
        }, function (failure) {
          if (failure.kind === 'cancelled') {
            stopped = true;
            row.draw = function (t) { row.state.textContent = t.cancelled; };
          } else {
            row.li.classList.add('error');
            row.draw = function (t) { row.state.textContent = failureTexts(t, failure, row.file, upper)[0]; };
            if (failure.kind === 'noEngine' || failure.kind === 'missing') stopped = true;
          }
          drawRows();
        });
      });
    });
    return chain.then(function () {
      var bad = rows.length - done.length;
      if (stopped) {
        setBar('hidden', 0);
        show('progress', null);
        progressText.textContent = '';
        showMessage(function (t) { setMessage(done.length ? t.batchCancelled : t.cancelled, false); });
        return;
      }
      setBar(bad ? 'failed' : 'done', 1);
      show('progress', function () { progressText.textContent = texts().batchDone(done.length, rows.length); });
      showMessage(function (t) { setMessage(bad ? t.batchFailed(bad) : '', bad > 0, bad ? t.failedAdvice : ''); });
      if (done.length === 0) return;
      var zipName = programName + '.zip';
      var total = done.reduce(function (sum, entry) { return sum + entry.blob.size; }, 0);
      if (total + 1024 * done.length >= ZIP_LIMIT) {
        show('zip', null);
        showMessage(function (t) { setMessage(t.zipTooLarge, false); });
        return;
      }
      show('zip', function () { zipLink.textContent = texts().zipping; });
      zipLink.hidden = true;
      return makeZip(done).then(function (blob) {
        linkTo(zipLink, blob, zipName);
        show('zip', function () { zipLink.textContent = texts().downloadZip(zipName, done.length); });
      });
    });
  }

  // The outputs stored as they are in one .zip, which fflate writes: it
  // reads each output a piece at a time for its checksum, and hands each
  // piece on as it came, where the .zip takes the output's own Blob in its
  // stead, so that the browser keeps no second copy of the outputs.
  function makeZip(entries) {
    return new Promise(function (resolve, reject) {
      var parts = [], pending = [];
      var lent = new Map();  // a piece handed to fflate: where in which output it lies
      var run = null;        // the output's bytes that the .zip takes next, as one slice
      function settle() {
        if (pending.length) parts.push(new Blob(pending));
        pending = [];
        if (run) parts.push(run.start === 0 && run.end === run.blob.size ? run.blob : run.blob.slice(run.start, run.end));
        run = null;
      }
      var zip = new fflate.Zip(function (error, chunk, final) {
        if (error) {
          reject(error);
          return;
        }
        var source = lent.get(chunk);
        if (source) {
          lent.delete(chunk);
          if (run && run.blob === source.blob && run.end === source.start) {
            run.end = source.end;
          } else {
            settle();
            run = source;
          }
        } else {
          if (run) settle();
          pending.push(chunk);
        }
        if (final) {
          settle();
          resolve(new Blob(parts, { type: 'application/zip' }));
        }
      });
      var chain = Promise.resolve();
      entries.forEach(function (entry) {
        chain = chain.then(function () {
          var file = new fflate.ZipPassThrough(entry.name);
          zip.add(file);
          var reader = entry.blob.stream().getReader();
          var at = 0;
          function next() {
            return reader.read().then(function (step) {
              if (step.done) {
                file.push(new Uint8Array(0), true);
                return;
              }
              lent.set(step.value, { blob: entry.blob, start: at, end: at + step.value.length });
              at += step.value.length;
              file.push(step.value, false);
              return next();
            });
          }
          return next();
        });
      });
      chain.then(function () { zip.end(); }, reject);
    });
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (running) return;
    var files = chosen.slice();
    var programName = program();
    clearResult();
    if (files.length === 0) {
      showMessage(function (t) { setMessage(t.noFile, true); });
      return;
    }
    setRunning(true);
    cancelRequested = false;
    setBar('running', 0);
    show('progress', function () { progressText.textContent = texts().starting; });
    var run = files.length === 1 ? convertSingle(files[0], programName) : convertBatch(files, programName);
    run.catch(function (error) {
      setBar('failed', 1);
      showMessage(function (t) { setMessage(t.crashed(String(error && error.message || error)), true, t.crashedAdvice); });
    }).then(function () {
      cancelRun = null;
      setRunning(false);
    });
  });

  cancelButton.addEventListener('click', function () {
    if (!running) return;
    cancelRequested = true;
    if (cancelRun) cancelRun();
  });

  // Files dropped anywhere on the drop area are the chosen files.
  var drop = $('drop');
  ['dragenter', 'dragover'].forEach(function (type) {
    drop.addEventListener(type, function (event) {
      event.preventDefault();
      drop.classList.add('over');
    });
  });
  ['dragleave', 'drop'].forEach(function (type) {
    drop.addEventListener(type, function () { drop.classList.remove('over'); });
  });
  drop.addEventListener('drop', function (event) {
    event.preventDefault();
    if (running || !event.dataTransfer.files.length) return;
    fileInput.files = event.dataTransfer.files;
    choose(fileInput.files);
  });
  fileInput.addEventListener('change', function () { choose(fileInput.files); });

  applyLanguage();
  // The example's line through both programs, for the choice.
  look(new File([EXAMPLE_LINE], 'example.txt')).then(function (seen) {
    exampleLook = seen;
    showSamples();
  }, function () {});
})();
