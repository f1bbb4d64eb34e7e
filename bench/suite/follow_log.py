#!/usr/bin/env python3
"""Follows a growing log file and prints every complete line with the wall-clock time at
which it appeared: seconds since the epoch, a tab, the line. Polls every 5 ms, so a time is
at most about 5 ms late; stops once the stop file exists and no further line has come.

Usage: follow_log.py LOG STOP_FILE > stamped.tsv
"""
import os
import sys
import time

POLL_SECONDS = 0.005


def main():
    log_path, stop_path = sys.argv[1], sys.argv[2]
    while not os.path.exists(log_path):
        if os.path.exists(stop_path):
            return
        time.sleep(POLL_SECONDS)
    out = sys.stdout
    pending = ""
    with open(log_path, "r", errors="replace") as log:
        while True:
            stopping = os.path.exists(stop_path)
            chunk = log.read()
            if chunk:
                now = time.time()
                *lines, pending = (pending + chunk).split("\n")
                for line in lines:
                    out.write(f"{now:.4f}\t{line}\n")
            elif stopping:
                break
            else:
                time.sleep(POLL_SECONDS)
    if pending:
        out.write(f"{time.time():.4f}\t{pending}\n")


if __name__ == "__main__":
    main()
