"""What a process costs, read from /proc: every thread's scheduler run time in nanoseconds (finer
than the clock ticks of /proc/PID/stat, which round a quiet process's minute to a few ticks) and
the peak resident set."""
import os


def run_ns(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0
