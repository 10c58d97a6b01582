#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Previews every file of the hostile corpus in viewer mode, each as a real peekwell process on
# the offscreen platform, all at once. For each file: no crash, no hang past the tool runner's
# bound, the expected log line (or, for files that preview fine, no log line and a shown
# window), and peak resident memory under a limit: the viewer's own and that of every tool it
# ran (the converter, unzip), as the kernel accounts it at the final wait. A viewer whose file
# cannot be shown ends by itself after its line, with exit status 1; one that shows its file
# stays running by design, so it is ended here with SIGTERM, which it must obey promptly and
# cleanly: a viewer stuck in a builder would not.
# Usage: hostile_test.py --binary PEEKWELL --fixtures tests/fixtures/hostile [--memory-limit-mib N]
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import make_corpus  # noqa: E402

IMAGE = "Peekwell: 画像を読み込めませんでした: %@"
PDF = "Peekwell: PDFを読み込めませんでした: %@"
NO_PAGES = "Peekwell: PDFにページがありません: %@"
TEXT = "Peekwell: テキストファイルを開けませんでした: %@"
CONVERTER = "Peekwell: textutil で読めませんでした: %@"
OFFICE = "Peekwell: 本文を取り出せませんでした: %@"
SHOWN = "shown"  # no log line; the window is shown
# The argument is not taken as a path, so the program starts as the agent: no log line (its
# accessibility alert may show a window).
IGNORED = "ignored"

STARTUP_PREFIX = "Peekwell "
FAILURE_PREFIX = "Peekwell: "
# The offscreen platform's notice when the presenter raises the shown window.
RAISED = "This plugin does not support raise()"
TOOL_BOUND_SECONDS = 10  # the tool runner's bound on one converter or unzip run
VERDICT_DEADLINE_SECONDS = TOOL_BOUND_SECONDS + 30  # generous: the test runs under load
IGNORED_SETTLE_SECONDS = 3
EXIT_DEADLINE_SECONDS = 20

# (where, name, expected): where is "fixture" (tests/fixtures/hostile) or "made" (make_corpus).
CASES = [
    *[("fixture", f"{kind}.{ext}", IMAGE)
      for kind in ("truncated", "corrupt", "huge-claim")
      for ext in ("jpg", "png", "tiff")],
    ("fixture", "huge-claim.gif", IMAGE),
    ("fixture", "huge-claim.bmp", IMAGE),
    ("fixture", "bad-crc.png", IMAGE),
    # Qt's GIF and BMP readers hand over what they could read: the picture is shown, partly.
    *[("fixture", f"{kind}.{ext}", SHOWN)
      for kind in ("truncated", "corrupt")
      for ext in ("gif", "bmp")],
    # A real 12 000 x 12 000 picture in 2 MB: shown, without holding it whole.
    ("made", "bomb.png", SHOWN),
    # A text chunk of a few bytes claiming 2 GiB: refused before libpng allocates it.
    ("made", "text-claims-2-gib.png", IMAGE),
    ("made", "empty.jpg", IMAGE),
    ("made", "zero.png", IMAGE),
    ("made", "fifo.jpg", IMAGE),
    ("made", "folder.jpg", IMAGE),
    ("made", "bad\nname.jpg", IMAGE),
    ("fixture", "encrypted.pdf", PDF),
    ("fixture", "truncated.pdf", PDF),
    ("fixture", "nopages.pdf", NO_PAGES),
    ("fixture", "loop-pages.pdf", NO_PAGES),  # a page tree that holds itself
    ("made", "empty.pdf", PDF),
    ("made", "zero.pdf", PDF),
    ("made", "fifo.pdf", PDF),
    ("made", "folder.pdf", PDF),
    ("fixture", "password.docx", OFFICE),
    ("fixture", "truncated.docx", OFFICE),
    ("fixture", "ole-encrypted.docx", OFFICE),
    ("made", "bomb.docx", SHOWN),
    ("made", "empty.docx", OFFICE),
    ("made", "zero.docx", OFFICE),
    ("made", "fifo.docx", OFFICE),
    ("made", "folder.docx", OFFICE),
    ("fixture", "truncated.rtf", SHOWN),
    ("fixture", "garbage.doc", CONVERTER),
    ("fixture", "truncated.html", SHOWN),
    ("made", "deep.html", SHOWN),
    ("made", "deep.rtf", SHOWN),
    # Converter bombs: small files whose naive reading takes gigabytes or the stack.
    ("made", "dag.webarchive", CONVERTER),  # objects in layers, each referring twice to the next
    ("made", "deep-binary.webarchive", CONVERTER),
    # The converter refuses it; being text, it is then shown as it stands.
    ("made", "deep-xml.webarchive", SHOWN),
    ("made", "piece-bomb.doc", SHOWN),  # every piece repeats one run of text
    ("made", "big.html", SHOWN),  # 250 MB: its first text is shown
    ("made", "empty.rtf", CONVERTER),
    ("made", "zero.rtf", CONVERTER),
    ("made", "fifo.rtf", CONVERTER),
    ("made", "folder.rtf", CONVERTER),
    ("made", "sparse-10g.txt", SHOWN),
    ("made", "empty.txt", SHOWN),
    ("made", "zero.txt", TEXT),
    ("made", "fifo.txt", TEXT),
    ("made", "device.txt", TEXT),
    ("made", "folder.txt", TEXT),
    ("made", "quote\"and'apostrophe.txt", SHOWN),
    ("made", "back\\slash.txt", SHOWN),
    ("made", "line\nfeed.txt", SHOWN),
    ("made", "-leading-hyphen.txt", SHOWN),  # passed as an absolute path, so not an option
    ("made", b"invalid-\xff\xfe-utf8.txt", IGNORED),
]


def escaped(path):
    """The path as the log line shows it: control characters escaped."""
    out = []
    for c in path:
        u = ord(c)
        if u >= 0x20 and u not in (0x7F, 0x85, 0x2028, 0x2029):
            out.append(c)
        elif c in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[c])
        else:
            out.append(f"\\x{u:02x}" if u <= 0xFF else f"\\u{u:04x}")
    return "".join(out)


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Run:
    def __init__(self, name, expected, path, logs, env):
        self.name = name if isinstance(name, str) else name.decode("utf-8", "backslashreplace")
        self.expected = expected
        self.path = path
        self.log_path = os.path.join(logs, f"{len(os.listdir(logs))}.log")
        self.log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([args.binary, path], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.log, env=env,
                                        start_new_session=True)
        self.verdict_at = None
        self.peak = None
        self.problems = []

    def text(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def expected_line(self):
        if self.expected in (SHOWN, IGNORED):
            return None
        return self.expected.replace("%@", escaped(os.fsdecode(self.path)))

    def failure_lines(self):
        return [line for line in self.text().splitlines() if line.startswith(FAILURE_PREFIX)]

    def fails(self):
        """True for a file the viewer is expected to refuse: it then ends by itself."""
        return self.expected not in (SHOWN, IGNORED)

    def ready(self):
        """True once this run can be judged."""
        elapsed = time.monotonic() - self.started
        # Reaped through wait4, never poll(): its peak memory comes with the reaping.
        if self.reap(os.WNOHANG) or elapsed > VERDICT_DEADLINE_SECONDS:
            return True
        if self.fails():
            return False  # judged once it has ended by itself
        if self.failure_lines():
            return True
        if self.expected == IGNORED:
            return elapsed > IGNORED_SETTLE_SECONDS
        return RAISED in self.text()

    def judge(self):
        self.verdict_at = time.monotonic() - self.started
        ended = self.process.returncode is not None
        if not ended:
            self.peak = peak_kib(self.process.pid)
        if ended and not self.fails():
            self.problems.append(f"ended on its own ({describe(self.process.returncode)})")
        elif not ended:
            if self.fails():
                self.problems.append("still running after its verdict")
            self.process.send_signal(signal.SIGTERM)

    def reap(self, flags):
        """Waits for the viewer through wait4, whose maximum resident size is the largest of the
        viewer's and of every child it waited for: a converter or unzip that blew up counts.
        (The kernel also carries this script's own peak across the viewer's exec, about 20 MiB,
        less than any viewer's.) Answers whether the viewer has ended."""
        if self.process.returncode is not None:
            return True  # already reaped by poll(): it ended on its own
        pid, status, usage = os.wait4(self.process.pid, flags)
        if pid == 0:
            return False
        self.process.returncode = os.waitstatus_to_exitcode(status)
        self.peak = max(self.peak or 0, usage.ru_maxrss)  # KiB on Linux
        return True

    def finish(self, deadline):
        while not self.reap(os.WNOHANG):
            if time.monotonic() >= deadline:
                self.problems.append("did not end on SIGTERM: stuck")
                break
            time.sleep(0.05)
        # Whatever is left of it (a converter it started), ours to end.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.reap(0)
        self.log.close()
        text = self.text()
        failures = self.failure_lines()
        wanted = self.expected_line()
        if self.verdict_at > VERDICT_DEADLINE_SECONDS:
            self.problems.append(f"no verdict within {VERDICT_DEADLINE_SECONDS} s")
        if wanted is None and failures:
            self.problems.append(f"unexpected log line {failures[0]!r}")
        if wanted is not None and failures != [wanted]:
            self.problems.append(f"log lines {failures!r}, expected [{wanted!r}]")
        if self.expected != IGNORED and (self.expected == SHOWN) != (RAISED in text):
            self.problems.append("a window was shown" if RAISED in text else "no window was shown")
        if not any(line.startswith(STARTUP_PREFIX) for line in text.splitlines()):
            self.problems.append("no start-up line")
        wanted_status = 1 if self.fails() else 0
        if self.process.returncode != wanted_status and not self.problems:
            how = "its own end" if self.fails() else "SIGTERM"
            self.problems.append(f"exit after {how}: {describe(self.process.returncode)}")
        for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            if marker in text:
                self.problems.append(f"sanitizer report ({marker})")
        if self.peak is None:
            self.problems.append("peak memory unknown")
        elif self.peak > args.memory_limit_mib * 1024:
            self.problems.append(f"peak memory {self.peak // 1024} MiB over the limit")


def describe(returncode):
    if returncode is None:
        return "running"
    if returncode < 0:
        return f"signal {signal.Signals(-returncode).name}"
    return f"exit status {returncode}"


def main():
    work = tempfile.mkdtemp(prefix="peekwell-hostile-")
    runs = []
    try:
        made = os.path.join(work, "corpus")
        logs = os.path.join(work, "logs")
        os.mkdir(logs)
        make_corpus.main(made)
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        # Keep the viewers off any real display and session bus of the machine running this.
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(work, "no-bus")
        env["XDG_RUNTIME_DIR"] = work
        skipped = []
        for where, name, expected in CASES:
            folder = os.path.abspath(args.fixtures) if where == "fixture" else made
            path = os.path.join(os.fsencode(folder), os.fsencode(name))
            if not os.path.lexists(path):
                skipped.append(name)  # the device file, when not run as root
                continue
            runs.append(Run(name, expected, path, logs, env))
        pending = list(runs)
        while pending:
            for run in [r for r in pending if r.ready()]:
                run.judge()
                pending.remove(run)
            time.sleep(0.1)
        # All were sent SIGTERM at their verdict: one shared wait for them to end.
        deadline = time.monotonic() + EXIT_DEADLINE_SECONDS
        for run in runs:
            run.finish(deadline)
    finally:
        for run in runs:  # on any way out, nothing of ours is left running
            try:
                os.killpg(run.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            run.process.wait()
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'file':<34} {'expected':<40} {'verdict_s':>9} {'peak_MiB':>8}  result")
    failed = 0
    for run in runs:
        what = run.expected if run.expected in (SHOWN, IGNORED) else run.expected[10:-4]
        peak = f"{run.peak / 1024:.0f}" if run.peak else "?"
        result = "ok" if not run.problems else "FAIL: " + "; ".join(run.problems)
        failed += bool(run.problems)
        print(f"{run.name.encode('unicode_escape').decode():<34} {what:<40} "
              f"{run.verdict_at:>9.1f} {peak:>8}  {result}")
    for name in skipped:
        print(f"{os.fsdecode(name):<34} skipped: not made (a device file needs root)")
    print(f"{len(runs) - failed} of {len(runs)} passed; memory limit {args.memory_limit_mib} MiB")
    return 1 if failed else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.environ.get("PEEKWELL_BINARY"))
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--memory-limit-mib", type=int, default=400)
    args = parser.parse_args()
    if not args.binary:
        sys.exit("hostile_test.py: no binary (--binary or PEEKWELL_BINARY)")
    sys.exit(main())
