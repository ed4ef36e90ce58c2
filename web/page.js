// The page: takes a file, starts the worker that runs the chosen program on
// it, shows its progress, console and first records, and offers the output.
// It moves bytes only; every conversion and message is the program's own.
(function () {
  'use strict';

  var TEXTS = {
    en: {
      title: 'MOLKEN and FLOMBIC',
      privacy: 'Your file stays on this computer: after loading, this page makes no network request, uploads nothing and does no tracking.',
      file: 'Dictionary file (Shift-JIS text)',
      drop: 'or drop it here',
      program: 'Program',
      molken: 'MOLKEN: clean the first field, positions of the markers before the line',
      flombic: 'FLOMBIC: the first field on a line of its own, the second in brackets',
      convert: 'Convert',
      cancel: 'Cancel',
      console: 'Console',
      preview: 'The first records',
      legend: '→ is a tab; CR, LF and EOF, in grey, are a carriage return, a line feed and the end-of-file mark (1A).',
      input: 'Input line',
      output: 'Output',
      switchTo: '日本語',
      noFile: 'Choose a file first.',
      missing: function (what) { return 'This browser cannot convert here: it has no ' + what + '.'; },
      starting: 'Starting…',
      progress: function (p) {
        return percent(p) + ' of ' + size(p.total) + ' read, ' + p.records.toLocaleString('en') +
               ' records' + (p.field ? ': ' + p.field : '');
      },
      done: function (r) {
        return 'Done in ' + seconds(r.milliseconds) + ': ' + r.records.toLocaleString('en') +
               ' records, ' + size(r.outputSize) + ' of output.';
      },
      download: function (name) { return 'Download ' + name; },
      empty: 'The file is empty: there is nothing to convert, and the output would be empty too.',
      failed: function (name) {
        return 'The conversion failed, and there is nothing to download. ' + name + ' said:';
      },
      cancelled: 'Cancelled. Nothing was written and there is nothing to download.',
      crashed: function (why) {
        return 'The conversion stopped: the browser could not give it what it needed (' + why +
               '). The file may be too large for this browser\'s memory; nothing was written.';
      },
      tooLarge: function (bytes) {
        return 'The output (' + bytes + ') is more than this browser can keep for a download, so ' +
               'nothing was written. Convert a smaller file, or use the programs for Node or the command line.';
      }
    },
    ja: {
      title: 'MOLKEN と FLOMBIC',
      privacy: 'ファイルはこのコンピューターから出ません。読み込み後、このページは通信せず、何もアップロードせず、追跡もしません。',
      file: '辞書ファイル（シフトJISのテキスト）',
      drop: 'またはここにドロップ',
      program: 'プログラム',
      molken: 'MOLKEN：第1フィールドを整え、マーカーの位置を行頭に書く',
      flombic: 'FLOMBIC：第1フィールドを1行に、第2フィールドを括弧に',
      convert: '変換',
      cancel: '中止',
      console: 'コンソール',
      preview: '最初のレコード',
      legend: '→ はタブ、灰色の CR・LF・EOF は復帰・改行・ファイル終端記号（1A）です。',
      input: '入力行',
      output: '出力',
      switchTo: 'English',
      noFile: '先にファイルを選んでください。',
      missing: function (what) { return 'このブラウザーでは変換できません。' + what + ' がありません。'; },
      starting: '開始しています…',
      progress: function (p) {
        return size(p.total) + ' のうち ' + percent(p) + ' を読み込み、' +
               p.records.toLocaleString('ja') + ' レコード' + (p.field ? '：' + p.field : '');
      },
      done: function (r) {
        return seconds(r.milliseconds) + 'で完了：' + r.records.toLocaleString('ja') + ' レコード、出力 ' +
               size(r.outputSize) + '。';
      },
      download: function (name) { return name + ' をダウンロード'; },
      empty: 'ファイルが空です。変換するものがなく、出力も空になります。',
      failed: function (name) {
        return '変換に失敗しました。ダウンロードできるものはありません。' + name + ' のメッセージ：';
      },
      cancelled: '中止しました。何も書き出されず、ダウンロードできるものはありません。',
      crashed: function (why) {
        return '変換が止まりました。ブラウザーが必要なものを用意できませんでした（' + why +
               '）。ファイルがこのブラウザーのメモリーには大きすぎるのかもしれません。何も書き出されていません。';
      },
      tooLarge: function (bytes) {
        return '出力（' + bytes + '）がこのブラウザーでダウンロード用に保持できる量を超えたため、何も書き出されていません。' +
               '小さいファイルにするか、Node 用またはコマンドラインのプログラムを使ってください。';
      }
    }
  };

  var sjis = new TextDecoder('shift_jis');
  var $ = function (id) { return document.getElementById(id); };
  var form = $('form'), fileInput = $('file'), convertButton = $('convert'), cancelButton = $('cancel');
  var bar = $('progress'), progressText = $('progress-text'), message = $('message');
  var download = $('download');
  var language = (navigator.language || 'en').toLowerCase().indexOf('ja') === 0 ? 'ja' : 'en';
  var engine = ConverterEngine.missing() ? null : ConverterEngine.start();
  var running = false;  // a conversion is on its way
  var lastShown = null;  // the last progress or result, shown again in another language

  function percent(p) { return p.total ? Math.floor(100 * p.bytes / p.total) + ' %' : '100 %'; }
  function size(bytes) {
    if (bytes < 1024) return bytes + ' B';
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KiB';
    return (bytes / 1024 / 1024).toFixed(1) + ' MiB';
  }
  function seconds(ms) { return (ms / 1000).toFixed(2) + ' s'; }
  function texts() { return TEXTS[language]; }

  function applyLanguage() {
    document.documentElement.lang = language;
    document.querySelectorAll('[data-text]').forEach(function (element) {
      element.textContent = texts()[element.getAttribute('data-text')];
    });
    var other = language === 'ja' ? 'en' : 'ja';
    $('language').textContent = texts().switchTo;
    $('language').lang = other;
    document.title = texts().title;
    if (lastShown) lastShown();
  }
  $('language').addEventListener('click', function () {
    language = language === 'ja' ? 'en' : 'ja';
    applyLanguage();
  });

  // Bytes as the preview shows them, into `cell`: Shift-JIS text, its tabs
  // as arrows, its line ends and end-of-file mark as marked names.
  var MARKS = { '\t': '→', '\r': 'CR', '\n': 'LF', '\x1a': 'EOF' };
  function showVisible(cell, bytes) {
    var text = sjis.decode(bytes);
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

  function showConsole(result) {
    var shown = screen(result.console);
    $('console').textContent = shown;
    $('console-area').hidden = shown === '';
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

  function setMessage(text, isError) {
    message.textContent = text;
    message.className = isError ? 'error' : '';
  }

  function setRunning(on) {
    running = on;
    convertButton.disabled = on;
    cancelButton.disabled = !on;
    fileInput.disabled = on;
  }

  function outputName(inputName, program) {
    var dot = inputName.lastIndexOf('.');
    if (dot <= 0) return inputName + '-' + program;
    return inputName.slice(0, dot) + '-' + program + inputName.slice(dot);
  }

  function clearResult() {
    if (download.href) URL.revokeObjectURL(download.href);
    download.removeAttribute('href');
    download.removeAttribute('download');
    download.hidden = true;
    $('console-area').hidden = true;
    showPreview(null);
    setMessage('', false);
    lastShown = null;
  }

  function finish(result, run) {
    setRunning(false);
    bar.value = 1;
    showConsole(result);
    if (result.status !== 0) {
      lastShown = function () {
        progressText.textContent = '';
        setMessage(texts().failed(run.programName), true);
      };
      lastShown();
      return;
    }
    download.href = URL.createObjectURL(result.output);
    download.download = run.outputName;
    download.hidden = false;
    showPreview(result.rows);
    lastShown = function () {
      progressText.textContent = texts().done(result);
      download.textContent = texts().download(run.outputName);
      setMessage(run.empty ? texts().empty : '', false);
    };
    lastShown();
  }

  function fail(why, outputBytes) {
    setRunning(false);
    lastShown = function () {
      progressText.textContent = '';
      setMessage(why === null ? texts().tooLarge(size(outputBytes)) : texts().crashed(why), true);
    };
    lastShown();
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (running) return;
    clearResult();
    var file = fileInput.files[0];
    if (!file) {
      setMessage(texts().noFile, true);
      return;
    }
    var program = form.querySelector('input[name=program]:checked').value;
    var run = {
      outputName: outputName(file.name, program),
      programName: program.toUpperCase(),
      empty: file.size === 0
    };
    if (!engine) {
      setMessage(texts().missing(ConverterEngine.missing()), true);
      return;
    }
    bar.value = 0;
    progressText.textContent = texts().starting;
    setRunning(true);
    engine.convert(file, program, run.outputName, {
      onProgress: function (p) {
        bar.value = p.total ? p.bytes / p.total : 1;
        var shown = { bytes: p.bytes, total: p.total, records: p.records, field: sjis.decode(p.field) };
        lastShown = function () { progressText.textContent = texts().progress(shown); };
        lastShown();
      },
      onDone: function (result) { finish(result, run); },
      onError: function (error) {
        if (error.name === 'OutputTooLarge') fail(null, Number(error.message));
        else fail(error.name === 'EngineFailed' ? error.message : error.name + ': ' + error.message);
      }
    });
  });

  cancelButton.addEventListener('click', function () {
    if (!running) return;
    engine.cancel();
    setRunning(false);
    bar.value = 0;
    lastShown = function () {
      progressText.textContent = '';
      setMessage(texts().cancelled, false);
    };
    lastShown();
  });

  // A file dropped anywhere on the drop area is the chosen file.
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
    clearResult();
  });
  fileInput.addEventListener('change', clearResult);

  applyLanguage();
})();
