/*
 * zelint_test: the checks of the zelinterrupt module, run as root inside the
 * qemu guest (never on the host). Static, so the initramfs needs nothing else.
 *
 *   zelint_test DIR      DIR holds zelinterrupt.ko and zeltestgpio.ko
 *
 * Expects /proc, /sys, devtmpfs on /dev and debugfs on /sys/kernel/debug.
 * Prints one line per check and ends with "ZELINT-TEST: PASS" or
 * "ZELINT-TEST: FAIL (n failed checks)"; then reports the verdict to qemu
 * through isa-debug-exit (port 0xf4): 0x10 for pass (qemu exits with 33),
 * 0x11 for fail (qemu exits with 35).
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define DEBUG_EXIT_PORT 0xf4
#define VERDICT_PASS 0x10
#define VERDICT_FAIL 0x11

/* Kernel log levels as they appear in the low three bits of a /dev/kmsg record's priority: alert
   is 1, info is 6. */
#define KERN_ALERT_LEVEL 1
#define KERN_INFO_LEVEL 6

static const char *module_dir;
static int failures;
static int checks;

/* Each call counts one check and prints it at once. The flush keeps the line even if the guest
   ends right after. */
static void check(int ok, const char *fmt, ...)
{
	va_list ap;

	checks++;
	if (!ok)
		failures++;
	printf("%s: ", ok ? "ok  " : "FAIL");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	fflush(stdout);
}

static void section(const char *title)
{
	printf("-- %s\n", title);
	fflush(stdout);
}

static void sleep_ms(int ms)
{
	/* The milliseconds are split into seconds and nanoseconds: 1500 gives {1, 500000000}. */
	struct timespec ts = { ms / 1000, (long)(ms % 1000) * 1000000L };

	nanosleep(&ts, NULL);
}

/* ---- kernel log (/dev/kmsg) ---- */

#define MAX_RECORDS 4096
struct record {
	int level;
	char text[512];
};
/* Holds up to MAX_RECORDS records. Once it is full, further records are read and dropped, so
   searches never see them. */
static struct record records[MAX_RECORDS];
static int nrecords;
static int kmsg_fd = -1;

/* Appends every record logged since the last call. */
static void kmsg_collect(void)
{
	char buf[8192];

	for (;;) {
		/* Each read of /dev/kmsg returns one record, "priority,sequence,...;text\n". The fd is
		   non-blocking, so EAGAIN means everything has been read. */
		ssize_t n = read(kmsg_fd, buf, sizeof buf - 1);
		if (n < 0) {
			if (errno == EPIPE)
				continue; /* overwritten records: skip them */
			break;        /* EAGAIN: nothing more */
		}
		buf[n] = '\0';
		char *semi = strchr(buf, ';');
		if (!semi || nrecords == MAX_RECORDS)
			continue;
		/* Continuation lines after the first line feed are cut off. */
		char *nl = strchr(semi + 1, '\n');
		if (nl)
			*nl = '\0';
		/* atoi stops at the first comma. The low three bits drop the facility: a priority of 6
		   gives level 6. */
		records[nrecords].level = atoi(buf) & 7;
		snprintf(records[nrecords].text, sizeof records[nrecords].text, "%s", semi + 1);
		nrecords++;
	}
}

/* Index of the next record from `from` on whose text equals `text`, or -1. */
static int log_find(int from, const char *text)
{
	kmsg_collect();
	for (int i = from; i < nrecords; i++)
		if (strcmp(records[i].text, text) == 0)
			return i;
	return -1;
}

/* Like log_find for a text that starts with `prefix` followed by a number. */
static int log_find_number(int from, const char *prefix, long *number)
{
	size_t len = strlen(prefix);

	kmsg_collect();
	for (int i = from; i < nrecords; i++) {
		const char *t = records[i].text;
		char *end;
		if (strncmp(t, prefix, len) != 0)
			continue;
		/* The whole rest of the text must be the number. "...IRQ: 42" gives 42, while "...IRQ: 42
		   x" or a bare prefix do not match. */
		long v = strtol(t + len, &end, 10);
		if (end == t + len || *end != '\0')
			continue;
		*number = v;
		return i;
	}
	return -1;
}

static int log_mark(void)
{
	/* Reads everything logged so far first. The count returned is therefore a position after every
	   existing record, and later searches from it see only new ones. */
	kmsg_collect();
	return nrecords;
}

/* Checks that `text` was logged at `level` after `*pos`; moves `*pos` past it. */
static void expect_log(int *pos, int level, const char *text)
{
	/* Searching from *pos and moving past the match makes successive expectations enforce log
	   order. A missing line leaves *pos where it was. */
	int i = log_find(*pos, text);

	check(i >= 0 && records[i].level == level, "log line \"%s\" at level %d%s", text, level,
	      i < 0 ? " (missing)" : records[i].level != level ? " (wrong level)" : "");
	if (i >= 0)
		*pos = i + 1;
}

/* Returns 0 when the line is missing. The failed check has already been counted by then. */
static long expect_log_number(int *pos, int level, const char *prefix)
{
	long v = 0;
	int i = log_find_number(*pos, prefix, &v);

	check(i >= 0 && records[i].level == level, "log line \"%s<n>\" at level %d%s (n = %ld)",
	      prefix, level,
	      i < 0 ? " (missing)" : records[i].level != level ? " (wrong level)" : "", v);
	if (i >= 0)
		*pos = i + 1;
	return v;
}

static void expect_no_log(int from, const char *text)
{
	check(log_find(from, text) < 0, "no log line \"%s\"", text);
}

/*
 * Kernel warnings, oopses and stack dumps in the records [from, to). With
 * `allow_dump`, a plain stack dump (dump_stack, as sysfs gives for a duplicate
 * name) is not counted; warnings and oopses still are.
 */
static int count_splats(int from, int to, int allow_dump)
{
	static const char *const marks[] = { "WARNING:", "BUG:", "Oops", "Call Trace:",
					     "general protection", "Kernel panic",
					     "unable to handle", "refcount_t:" };
	int n = 0;

	/* A record is counted at most once, at its first matching mark. "Call Trace:" comes last in
	   the list, so with allow_dump a record that also holds a warning or oops mark is still
	   counted. */
	for (int i = from; i < to; i++)
		for (size_t m = 0; m < sizeof marks / sizeof marks[0]; m++)
			if (strstr(records[i].text, marks[m])) {
				if (allow_dump && strcmp(marks[m], "Call Trace:") == 0)
					break;
				printf("     kernel: %s\n", records[i].text);
				n++;
				break;
			}
	return n;
}

/* ---- files ---- */

static int exists(const char *path)
{
	struct stat st;

	/* lstat, so a symlink counts as present even when its target is gone. */
	return lstat(path, &st) == 0;
}

/* Reads until end of file, an error, or size-1 bytes, whichever comes first. A longer file is cut
   silently. The text is always NUL-terminated, and the return is the byte count or -1 if the open
   fails. */
static int read_text(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY);
	size_t used = 0;

	if (fd < 0)
		return -1;
	for (;;) {
		ssize_t n = read(fd, buf + used, size - 1 - used);
		if (n <= 0)
			break;
		used += n;
		if (used == size - 1)
			break;
	}
	close(fd);
	buf[used] = '\0';
	return (int)used;
}

static int write_text(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	/* Succeeds only when one write takes the whole text. */
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* Major of the character device `name` in /proc/devices, or -1. */
static int proc_devices_major(const char *name)
{
	/* The buffer is static and strtok cuts it in place. Nothing called inside the loop uses
	   strtok. */
	static char buf[16384];
	int in_char = 0;

	if (read_text("/proc/devices", buf, sizeof buf) < 0)
		return -1;
	for (char *line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
		int major;
		char n[64];
		if (strncmp(line, "Character devices:", 18) == 0) {
			in_char = 1;
			continue;
		}
		if (strncmp(line, "Block devices:", 14) == 0)
			in_char = 0;
		/* Only lines under "Character devices:" count, so a block device of the same name is not
		   taken. A line reads like "240 zelint". */
		if (in_char && sscanf(line, "%d %63s", &major, n) == 2 && strcmp(n, name) == 0)
			return major;
	}
	return -1;
}

/* Interrupt number and total count of the /proc/interrupts line naming `name`. */
static int proc_interrupts(const char *name, long *count)
{
	static char buf[65536];

	*count = 0;
	if (read_text("/proc/interrupts", buf, sizeof buf) < 0)
		return -1;
	for (char *line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
		char *end;
		const char *p = line;
		while (*p == ' ')
			p++;
		long irq = strtol(p, &end, 10);
		if (end == p || *end != ':')
			continue;
		/* the action names are the last word of the line */
		const char *last = strrchr(line, ' ');
		if (!last || strcmp(last + 1, name) != 0)
			continue;
		p = end + 1;
		/* Sums the per-CPU counts after the colon. strtol stops at the first word that is not a
		   number. "  42:   3   2  ..." gives a count of 5 and returns 42. */
		for (;;) {
			long v = strtol(p, &end, 10);
			if (end == p)
				break;
			*count += v;
			p = end;
		}
		return (int)irq;
	}
	return -1;
}

/* Whether /sys/kernel/debug/gpio shows GPIO `gpio` requested with `label`. */
static int gpio_requested_as(int gpio, const char *label)
{
	static char buf[16384];
	char key[32];

	if (read_text("/sys/kernel/debug/gpio", buf, sizeof buf) < 0)
		return 0;
	/* The trailing space keeps gpio-960 from matching gpio-9600. */
	snprintf(key, sizeof key, "gpio-%d ", gpio);
	for (char *line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
		const char *p = strstr(line, key);
		if (!p)
			continue;
		const char *bar = strchr(p, '|');
		if (!bar)
			return 0;
		/* The label after '|' must end at a space or ')', so "sysfs" does not match "sysfsx". Only
		   the first line naming the GPIO is examined. */
		return strncmp(bar + 1, label, strlen(label)) == 0 &&
		       (bar[1 + strlen(label)] == ' ' || bar[1 + strlen(label)] == ')');
	}
	return 0;
}

/* ---- modules ---- */

static int load_module(const char *file, const char *params)
{
	char path[512];
	int fd, rc;

	snprintf(path, sizeof path, "%s/%s", module_dir, file);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		printf("     cannot open %s: %s\n", path, strerror(errno));
		return -errno;
	}
	/* finit_module loads from the open file with the params string. The result is 0 or a negative
	   errno. */
	rc = (int)syscall(SYS_finit_module, fd, params, 0);
	rc = rc == 0 ? 0 : -errno;
	close(fd);
	return rc;
}

static int unload_module(const char *name)
{
	/* O_NONBLOCK makes a module that is still in use fail at once instead of waiting. That is why
	   the test chip's refusal is accepted as EBUSY or EWOULDBLOCK. */
	return syscall(SYS_delete_module, name, O_NONBLOCK) == 0 ? 0 : -errno;
}

/* ---- the line of the test chip ---- */

#define LINE0 "/sys/kernel/debug/zeltestgpio/line0"

static void drive(int high)
{
	/* A write the test chip refuses counts as a failed check, with errno from the open or the
	   write. */
	if (write_text(LINE0, high ? "1" : "0") != 0)
		check(0, "drive the test line %s (%s)", high ? "high" : "low", strerror(errno));
}

static void rising_edge(void)
{
	/* Driving low first gives a low-to-high transition even when the line is already high. */
	drive(0);
	drive(1);
}

/* revents of one poll for POLLIN, 0 on time-out, -1 on error. */
static int poll_in(int fd, int timeout_ms)
{
	struct pollfd p = { .fd = fd, .events = POLLIN };
	int n = poll(&p, 1, timeout_ms);

	if (n < 0)
		return -1;
	/* The full revents are returned, so POLLERR or POLLHUP show in the message. Callers compare
	   with POLLIN exactly. */
	return n == 0 ? 0 : p.revents;
}

/* Whether process `pid` is asleep in poll(). */
static int asleep_in_poll(pid_t pid)
{
	char path[64], buf[512];
	const char *state;

	snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
	/* The command name in /proc/PID/stat is in parentheses and may itself hold spaces or ')'. The
	   state letter is therefore taken after the last ')'. */
	if (read_text(path, buf, sizeof buf) <= 0 || !(state = strrchr(buf, ')')))
		return 0;
	if (state[1] != ' ' || state[2] != 'S')
		return 0;
	snprintf(path, sizeof path, "/proc/%d/wchan", (int)pid);
	/* 'S' is an interruptible sleep. The wait channel must also name poll, so a sleep elsewhere
	   does not count. */
	return read_text(path, buf, sizeof buf) > 0 && strstr(buf, "poll") != NULL;
}

/* Installed with no SA_RESTART flag, this handler keeps SIGALRM from ending the process. It lets a
   waiting read fail with EINTR instead. */
static void on_alarm(int sig)
{
	(void)sig;
}

/* ---- the state "nothing of zelinterrupt registered" ---- */

static void expect_nothing_registered(const char *when)
{
	long count;

	check(!exists("/dev/zelint"), "%s: /dev/zelint absent", when);
	check(!exists("/sys/class/kap"), "%s: class kap absent", when);
	check(proc_devices_major("zelint") < 0, "%s: no chrdev zelint in /proc/devices", when);
	check(!exists("/sys/module/zelinterrupt"), "%s: module zelinterrupt not loaded", when);
	check(!exists("/sys/class/gpio/gpio960"), "%s: GPIO 960 not exported", when);
	check(!gpio_requested_as(960, "sysfs"), "%s: GPIO 960 not requested as \"sysfs\"", when);
	check(proc_interrupts("kap_gpio_handler", &count) < 0, "%s: no kap_gpio_handler interrupt",
	      when);
}

/* ---- test sections ---- */

static int splat_from;            /* first record not yet scanned for splats */
static int splats;

/* Scans only the records since the previous scan, so each record is judged once. allow_dump
   applies only to that stretch. */
static void scan_splats(int allow_dump)
{
	int to = log_mark();

	splats += count_splats(splat_from, to, allow_dump);
	splat_from = to;
}

static void test_load_without_gpio(void)
{
	/* The mark is taken before the load, so the expectations see only this attempt's lines. */
	int pos = log_mark();
	int rc;
	long v;

	section("load fails when GPIO 960 is absent (test chip not loaded)");
	rc = load_module("zelinterrupt.ko", "");
	check(rc < 0, "loading zelinterrupt fails (%s)", rc < 0 ? strerror(-rc) : "loaded");
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver");
	expect_log_number(&pos, KERN_INFO_LEVEL,
			  "ZEL Interrupt Driver: registered correctly with major number ");
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device class registered correctly");
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device class created correctly");
	expect_log_number(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: The button is mapped to IRQ: ");
	v = expect_log_number(&pos, KERN_INFO_LEVEL,
			      "ZEL Interrupt Driver: The interrupt request result is: ");
	/* The error the module logs for the interrupt request must be the very error the load returns. */
	check(v < 0 && rc == (int)v, "the load fails with the interrupt request's error (%ld)", v);
	expect_nothing_registered("after the failed load");
	/* A successful unload means the load did succeed after all. */
	if (unload_module("zelinterrupt") == 0)
		check(0, "zelinterrupt was loaded after all");
	scan_splats(0);
}

static void test_load_with_irq_taken(void)
{
	int pos, rc;
	long v;

	section("load fails when the interrupt is taken: steps 8..2 are undone");
	/* claim_irq=1 has the test chip hold the interrupt, so zelinterrupt's request for it must fail
	   with EBUSY. */
	rc = load_module("zeltestgpio.ko", "claim_irq=1");
	check(rc == 0, "test chip loaded with claim_irq=1 (%s)", strerror(-rc));
	pos = log_mark();
	rc = load_module("zelinterrupt.ko", "");
	check(rc == -EBUSY, "loading zelinterrupt fails with EBUSY (%s)",
	      rc ? strerror(-rc) : "loaded");
	v = expect_log_number(&pos, KERN_INFO_LEVEL,
			      "ZEL Interrupt Driver: The interrupt request result is: ");
	check(v == -EBUSY, "interrupt request result logged as %d (%ld)", -EBUSY, v);
	expect_nothing_registered("after the failed request");
	/* the GPIO holds a reference on the chip's module until it is freed */
	rc = unload_module("zeltestgpio");
	check(rc == 0, "test chip unloads: GPIO 960 was freed (%s)", strerror(-rc));
	scan_splats(0);
}

static void test_load_with_class_taken(void)
{
	int pos, rc;

	section("load fails when class kap exists: the chrdev is unregistered, alert logged");
	/* claim_class=1 has the test chip create class kap first, so zelinterrupt's class registration
	   must fail with EEXIST. */
	rc = load_module("zeltestgpio.ko", "claim_class=1");
	check(rc == 0, "test chip loaded with claim_class=1 (%s)", strerror(-rc));
	pos = log_mark();
	rc = load_module("zelinterrupt.ko", "");
	check(rc == -EEXIST, "loading zelinterrupt fails with EEXIST (%s)",
	      rc ? strerror(-rc) : "loaded");
	expect_log_number(&pos, KERN_INFO_LEVEL,
			  "ZEL Interrupt Driver: registered correctly with major number ");
	expect_log(&pos, KERN_ALERT_LEVEL, "ZEL Interrupt Driver: Failed to register device class");
	/* Searching from after the alert checks that the success line does not follow the failure. */
	expect_no_log(pos, "ZEL Interrupt Driver: device class registered correctly");
	check(proc_devices_major("zelint") < 0, "no chrdev zelint in /proc/devices");
	check(!exists("/dev/zelint"), "/dev/zelint absent");
	check(!gpio_requested_as(960, "sysfs"), "GPIO 960 not requested");
	rc = unload_module("zeltestgpio");
	check(rc == 0, "test chip unloads (%s)", strerror(-rc));
	/* sysfs reports the duplicate class name "kap" with a stack dump */
	scan_splats(1);
}

static int load_ok(int *pos, int *major_out, int *irq_out)
{
	long major, irq, result;
	int rc;

	*pos = log_mark();
	rc = load_module("zelinterrupt.ko", "");
	check(rc == 0, "zelinterrupt loads (%s)", strerror(-rc));
	expect_log(pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver");
	major = expect_log_number(pos, KERN_INFO_LEVEL,
				  "ZEL Interrupt Driver: registered correctly with major number ");
	expect_log(pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device class registered correctly");
	expect_log(pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device class created correctly");
	irq = expect_log_number(pos, KERN_INFO_LEVEL,
				"ZEL Interrupt Driver: The button is mapped to IRQ: ");
	result = expect_log_number(pos, KERN_INFO_LEVEL,
				   "ZEL Interrupt Driver: The interrupt request result is: ");
	check(result == 0, "interrupt request result 0 (%ld)", result);
	*major_out = (int)major;
	*irq_out = (int)irq;
	return rc;
}

static void expect_loaded(int major, int irq)
{
	struct stat st;
	char buf[256];
	long count;

	/* The major from the log must agree with /proc/devices, the device node, and the class
	   device's dev file. atoi reads the major from the "major:minor" text there. */
	check(proc_devices_major("zelint") == major, "/proc/devices: zelint has major %d", major);
	check(major > 0 && stat("/dev/zelint", &st) == 0 && S_ISCHR(st.st_mode) &&
		      major(st.st_rdev) == (unsigned)major && minor(st.st_rdev) == 0,
	      "/dev/zelint is char device %d:0", major);
	check(exists("/sys/class/kap/zelint"), "/sys/class/kap/zelint present");
	check(read_text("/sys/class/kap/zelint/dev", buf, sizeof buf) > 0 &&
		      atoi(buf) == major,
	      "class kap device zelint has major %d", major);
	check(read_text("/sys/module/zelinterrupt/version", buf, sizeof buf) > 0 &&
		      strcmp(buf, "0.1\n") == 0,
	      "module version 0.1");
	/* The taint flags must have no P. An unreadable file becomes "?", so it fails too. */
	if (read_text("/sys/module/zelinterrupt/taint", buf, sizeof buf) < 0)
		strcpy(buf, "?");
	buf[strcspn(buf, "\n")] = '\0';
	check(!strchr(buf, 'P') && !strchr(buf, '?'),
	      "licence GPL-compatible (taint flags \"%s\" have no P)", buf);
	check(gpio_requested_as(960, "sysfs"), "GPIO 960 requested with label \"sysfs\"");
	check(exists("/sys/class/gpio/gpio960/value"), "GPIO 960 exported to sysfs");
	/* The value file must be present and the direction file absent: the export must not let sysfs
	   change the direction. */
	check(!exists("/sys/class/gpio/gpio960/direction"),
	      "GPIO 960 direction not changeable from sysfs");
	check(read_text("/sys/class/gpio/gpio960/value", buf, sizeof buf) > 0 && buf[0] == '0',
	      "GPIO 960 level readable from sysfs (0)");
	check(proc_interrupts("kap_gpio_handler", &count) == irq && irq > 0,
	      "/proc/interrupts: kap_gpio_handler on IRQ %d", irq);
}

static void test_device(int irq)
{
	char buf[16];
	int fd, r, pos, status;
	long before, after;
	ssize_t n;
	pid_t child;

	section("device operations");
	pos = log_mark();
	fd = open("/dev/zelint", O_RDWR);
	check(fd >= 0, "open /dev/zelint O_RDWR (%s)", fd < 0 ? strerror(errno) : "ok");
	if (fd < 0)
		return;
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device opened");

	n = write(fd, "hello", 5);
	check(n == 5, "write of 5 bytes returns 5 (%zd)", n);
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: Recieved chars 5 from userspace");

	/* a read that waited would be cut short by the alarm and fail with EINTR */
	{
		struct sigaction sa = { .sa_handler = on_alarm };
		sigaction(SIGALRM, &sa, NULL);
		alarm(30);
		n = read(fd, buf, sizeof buf);
		alarm(0);
	}
	/* With no interrupt pending, the read must return 0 at once rather than wait. */
	check(n == 0, "read returns 0 without waiting for an interrupt (%zd)", n);

	/* Interrupt totals are taken before and after, summed over all CPUs. */
	proc_interrupts("kap_gpio_handler", &before);

	r = poll_in(fd, 200);
	check(r == 0, "no POLLIN without an interrupt (revents %#x)", r);

	rising_edge();
	r = poll_in(fd, 2000);
	/* Each report must consume the pending interrupt, so the poll right after it must time out. */
	check(r == POLLIN, "one rising edge: POLLIN (revents %#x)", r);
	r = poll_in(fd, 300);
	check(r == 0, "the report consumed it: next poll times out (revents %#x)", r);

	drive(0);
	r = poll_in(fd, 300);
	check(r == 0, "falling edge: no POLLIN (revents %#x)", r);

	/* Each call makes its own rising edge: three interrupts, yet only one report is expected. */
	rising_edge();
	rising_edge();
	rising_edge();
	r = poll_in(fd, 2000);
	check(r == POLLIN, "three rising edges before a poll: POLLIN (revents %#x)", r);
	r = poll_in(fd, 300);
	check(r == 0, "... merged into one report: next poll times out (revents %#x)", r);

	/* a poll that blocks is woken by the edge: the child makes the edge once it sees us asleep */
	drive(0);
	child = fork();
	if (child == 0) {
		int seen = 0;
		/* The child waits up to 3000 × 10 ms = 30 s for the parent to sleep in poll, then drives
		   high in any case. Exit status 1 tells the parent the sleep was never seen. */
		for (int i = 0; i < 3000 && !seen; i++) {
			seen = asleep_in_poll(getppid());
			if (!seen)
				sleep_ms(10);
		}
		drive(1);
		_exit(seen ? 0 : 1);
	}
	/* The poll's time-out is well above the child's 30 s, so the edge should always arrive inside
	   it. */
	r = poll_in(fd, 120000);
	waitpid(child, &status, 0);
	check(r == POLLIN, "a blocked poll wakes on an edge (revents %#x)", r);
	check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "... the poll was asleep when the edge came");
	r = poll_in(fd, 300);
	check(r == 0, "... and the next poll times out (revents %#x)", r);

	/* a second opener sees the pending report too, once */
	{
		int fd2 = open("/dev/zelint", O_RDWR);
		check(fd2 >= 0, "a second open succeeds");
		rising_edge();
		r = poll_in(fd2, 2000);
		/* The report is pending for the device as a whole, not per open file. Whichever opener
		   polls first takes it. */
		check(r == POLLIN, "the second opener gets the report (revents %#x)", r);
		r = poll_in(fd, 300);
		check(r == 0, "the first one does not get it again (revents %#x)", r);
		if (fd2 >= 0)
			close(fd2);
	}

	proc_interrupts("kap_gpio_handler", &after);
	/* Six rising edges were made here: one, then three, then one from the child, then one for the
	   second opener. */
	check(after - before == 6, "6 rising edges gave 6 interrupts, falling edges none (%ld)",
	      after - before);
	check(proc_interrupts("kap_gpio_handler", &after) == irq, "still on IRQ %d", irq);

	pos = log_mark();
	close(fd);
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: device released");
	drive(0);
}

/* ---- two pollers on two CPUs ---- */

#define POLLER_ROUNDS 400

/* What the pollers count, in memory shared with them. */
struct poller_counts {
	/* stop ends the pollers. reports[i] counts the POLLIN results of the poller pinned to CPU i. */
	int stop;
	int reports[2];
};

static int both_asleep_in_poll(const pid_t pollers[2])
{
	/* Gives the pollers up to 5000 × 1 ms, about 5 s, to be asleep in poll together. */
	for (int i = 0; i < 5000; i++) {
		if (asleep_in_poll(pollers[0]) && asleep_in_poll(pollers[1]))
			return 1;
		sleep_ms(1);
	}
	return 0;
}

static int reports_of(struct poller_counts *counts)
{
	return __atomic_load_n(&counts->reports[0], __ATOMIC_SEQ_CST) +
	       __atomic_load_n(&counts->reports[1], __ATOMIC_SEQ_CST);
}

/*
 * Two processes poll /dev/zelint, each pinned to a CPU of its own, and every
 * edge comes while both are asleep in poll, so that it wakes both at once:
 * each interrupt must be reported exactly once, to one of them (the atomic
 * exchange in dev_poll; a test and a clear apart would let both report it,
 * or lose one that arrives between them).
 */
static void test_two_pollers(void)
{
	struct poller_counts *counts;
	pid_t pollers[2];
	int asleep = 0, reported = 0, total;

	section("two pollers on two CPUs: each interrupt reported exactly once");
	if (sysconf(_SC_NPROCESSORS_ONLN) < 2) {
		check(0, "the guest has 2 CPUs (%ld)", sysconf(_SC_NPROCESSORS_ONLN));
		return;
	}
	/* The mapping is shared and made before the fork, so the parent and both pollers update the
	   same counters. */
	counts = mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (counts == MAP_FAILED) {
		check(0, "shared counters (%s)", strerror(errno));
		return;
	}
	memset(counts, 0, sizeof *counts);
	drive(0);
	for (int cpu = 0; cpu < 2; cpu++) {
		pollers[cpu] = fork();
		if (pollers[cpu] == 0) {
			cpu_set_t set;
			int fd;

			CPU_ZERO(&set);
			CPU_SET(cpu, &set);
			/* Exit status 2 means the pinning failed, and 3 means the open failed. The status
			   check below shows either one. */
			if (sched_setaffinity(0, sizeof set, &set) != 0)
				_exit(2);
			fd = open("/dev/zelint", O_RDWR);
			if (fd < 0)
				_exit(3);
			/* The 100 ms time-out lets a poller notice stop within one poll. */
			while (!__atomic_load_n(&counts->stop, __ATOMIC_SEQ_CST))
				if (poll_in(fd, 100) == POLLIN)
					__atomic_add_fetch(&counts->reports[cpu], 1, __ATOMIC_SEQ_CST);
			close(fd);
			_exit(0);
		}
	}

	for (int round = 1; round <= POLLER_ROUNDS; round++) {
		/* When the pollers are not both asleep the rounds stop early. asleep then falls short of
		   POLLER_ROUNDS and its check fails. */
		if (!both_asleep_in_poll(pollers))
			break;
		asleep++;
		rising_edge();
		/* Reports are cumulative, so after edge number round the total must have reached round.
		   The parent waits up to about 2 s for it. */
		for (int i = 0; i < 2000 && reports_of(counts) < round; i++)
			sleep_ms(1);
		if (reports_of(counts) >= round)
			reported++;
	}
	/* a second report of the last edge would come within the pollers' time-out */
	sleep_ms(300);
	__atomic_store_n(&counts->stop, 1, __ATOMIC_SEQ_CST);
	for (int cpu = 0; cpu < 2; cpu++) {
		int status;

		waitpid(pollers[cpu], &status, 0);
		check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "poller on CPU %d ran (status %#x)", cpu,
		      status);
	}
	total = counts->reports[0] + counts->reports[1];
	check(asleep == POLLER_ROUNDS, "both pollers asleep in poll before each of %d edges (%d)",
	      POLLER_ROUNDS, asleep);
	check(reported == asleep, "every edge reported (%d of %d)", reported, asleep);
	/* The totals must equal the edges exactly. One more would mean an interrupt reported to both
	   pollers, one fewer a lost interrupt. */
	check(total == asleep, "%d edges gave %d reports: none twice (%d on CPU 0, %d on CPU 1)", asleep,
	      total, counts->reports[0], counts->reports[1]);
	munmap(counts, sizeof *counts);
	drive(0);
}

static void test_unload(const char *when)
{
	int pos = log_mark();
	int rc = unload_module("zelinterrupt");

	check(rc == 0, "%s: zelinterrupt unloads (%s)", when, strerror(-rc));
	/* The exit line must appear, and everything the load made must be gone again. */
	expect_log(&pos, KERN_INFO_LEVEL, "ZEL Interrupt Driver: Exiting");
	expect_nothing_registered(when);
}

static void verdict(int pass)
{
	printf("ZELINT-TEST: %s", pass ? "PASS" : "FAIL");
	if (!pass)
		printf(" (%d of %d checks failed, %d kernel warnings)", failures, checks, splats);
	else
		printf(" (%d checks)", checks);
	printf("\n");
	fflush(stdout);
	/* tcdrain and the pause let the verdict line reach the console before the guest ends. */
	tcdrain(STDOUT_FILENO);
	sleep_ms(200);
	/* Access to the port is needed before outb can reach it. Normally qemu ends at the outb, so
	   the lines after it run only when the port cannot be used. */
	if (ioperm(DEBUG_EXIT_PORT, 4, 1) == 0)
		outb(pass ? VERDICT_PASS : VERDICT_FAIL, DEBUG_EXIT_PORT);
	printf("isa-debug-exit did not end the guest: %s\n", strerror(errno));
	fflush(stdout);
	exit(pass ? 0 : 1);
}

int main(int argc, char **argv)
{
	int pos, major = -1, irq = -1, rc;

	if (argc != 2) {
		fprintf(stderr, "usage: %s MODULE_DIR\n", argv[0]);
		return 2;
	}
	module_dir = argv[1];
	setvbuf(stdout, NULL, _IOLBF, 0);

	/* Non-blocking, so kmsg_collect stops at EAGAIN instead of waiting for new records. */
	kmsg_fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK);
	if (kmsg_fd < 0) {
		printf("cannot open /dev/kmsg: %s\n", strerror(errno));
		verdict(0);
	}
	/* Seeking to the end skips records logged before the test, including those of earlier boots of
	   the guest. */
	lseek(kmsg_fd, 0, SEEK_END);
	splat_from = log_mark();

	/* The three failing loads run before the test chip is loaded normally. Each must leave nothing
	   behind. */
	test_load_without_gpio();
	test_load_with_irq_taken();
	test_load_with_class_taken();

	section("load with the test chip at GPIO 960");
	rc = load_module("zeltestgpio.ko", "");
	check(rc == 0, "test chip loads (%s)", strerror(-rc));
	if (load_ok(&pos, &major, &irq) == 0) {
		expect_loaded(major, irq);
		/* While zelinterrupt holds GPIO 960, the test chip's module must refuse to unload. */
		rc = unload_module("zeltestgpio");
		check(rc == -EBUSY || rc == -EWOULDBLOCK,
		      "test chip cannot unload while GPIO 960 is held (%s)", strerror(-rc));
		test_device(irq);
		test_two_pollers();
		section("unload");
		test_unload("after unload");
	}
	scan_splats(0);

	section("load again after unload");
	/* The second load checks that a new load starts with no report left over and still works. */
	if (load_ok(&pos, &major, &irq) == 0) {
		expect_loaded(major, irq);
		int fd = open("/dev/zelint", O_RDWR);
		check(fd >= 0, "open /dev/zelint again");
		if (fd >= 0) {
			int r;
			r = poll_in(fd, 200);
			check(r == 0, "no stale report after reload (revents %#x)", r);
			rising_edge();
			r = poll_in(fd, 2000);
			check(r == POLLIN, "rising edge: POLLIN (revents %#x)", r);
			close(fd);
		}
		drive(0);
		test_unload("after the second unload");
	}
	rc = unload_module("zeltestgpio");
	check(rc == 0, "test chip unloads (%s)", strerror(-rc));
	scan_splats(0);
	/* splats gathers every scan across the run, so a warning logged in any section fails the run
	   here. */
	check(splats == 0, "no kernel warnings, oopses or stack dumps (%d)", splats);

	verdict(failures == 0);
	return 0;
}
