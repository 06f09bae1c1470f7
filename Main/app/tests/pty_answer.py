"""Runs a command on a pseudo terminal and types answers when their prompts appear.

    pty_answer.py PROMPT ANSWER [PROMPT ANSWER ...] -- COMMAND [ARGS...]

Everything the command writes (standard output and error share the terminal) is copied to standard
output; the exit status is the command's. A prompt that never appears within 30 seconds ends the
command (exit 124), so a program that does not ask fails the test instead of hanging it.
"""
import os
import pty
import select
import sys
import termios
import time


def main(argv):
    split = argv.index("--")
    pairs = argv[:split]
    command = argv[split + 1:]
    answers = list(zip(pairs[0::2], pairs[1::2]))
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    seen = b""
    searched = 0
    deadline = time.monotonic() + 30
    while True:
        if answers and seen.find(answers[0][0].encode(), searched) >= 0:
            searched = seen.find(answers[0][0].encode(), searched) + len(answers[0][0].encode())
            # A password prompt drops what was typed before it turned echo off: wait for that (a plain
            # prompt keeps echo on and is answered after the wait).
            until = time.monotonic() + 0.5
            while time.monotonic() < until and termios.tcgetattr(fd)[3] & termios.ECHO:
                time.sleep(0.01)
            os.write(fd, answers[0][1].encode() + b"\n")
            answers.pop(0)
            deadline = time.monotonic() + 30
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.stdout.buffer.write(seen)
            return 124
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            seen += chunk
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(seen)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
