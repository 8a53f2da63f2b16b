/* Floors for the commands over collections of catalogues: the plainest C that does the same
 * work on the same bytes and writes the same output.
 *
 *   collection_floor count-size N CATALOGUE...   as vestilon find -c --size=+N '*' CATALOGUE...
 *   collection_floor check CATALOGUE             as vestilon check CATALOGUE on a clean one:
 *                                                every test made, nothing written
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kRecord = 20, kBlock = 52428 * kRecord };
static unsigned char block[kBlock];

static int open_or_die(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    perror(path);
    exit(2);
  }
  return fd;
}

/* Calls `each` for every whole record of the file. */
static void for_records(const char* path, void (*each)(const unsigned char*, void*), void* data) {
  const int fd = open_or_die(path);
  size_t kept = 0;
  for (;;) {
    const ssize_t got = read(fd, block + kept, sizeof block - kept);
    if (got < 0) {
      perror(path);
      exit(2);
    }
    const size_t have = kept + (size_t)got;
    const size_t whole = have / kRecord * kRecord;
    for (size_t at = 0; at < whole; at += kRecord) each(block + at, data);
    kept = have - whole;
    memmove(block, block + whole, kept);
    if (got == 0) break;
  }
  close(fd);
}

static unsigned long threshold;
static void count_big(const unsigned char* r, void* data) {
  if ((unsigned)(r[18] | r[19] << 8) > threshold) ++*(unsigned long*)data;
}

static int bad_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F || strchr("\"*/:<>?\\|", c) != NULL;
}

static int calendar_day(unsigned day, unsigned month, unsigned year) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
  const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day >= 1 && day <= days[month - 1] + (month == 2 && leap);
}

static void check_record(const unsigned char* r, void* data) {
  int zero = 1;
  for (int i = 0; i < kRecord; ++i) zero &= r[i] == 0;
  int faults = zero;
  if (!zero) {
    faults |= r[0] > 8 || r[9] > 3;
    for (unsigned i = 0; r[0] <= 8 && i < r[0]; ++i)
      faults |= bad_byte(r[1 + i]) || r[1 + i] == '.';
    for (unsigned i = 0; r[9] <= 3 && i < r[9]; ++i) faults |= bad_byte(r[10 + i]);
    faults |= !calendar_day(r[14], r[15], (unsigned)(r[16] | r[17] << 8));
  }
  *(unsigned long*)data += (unsigned long)faults;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "count-size") == 0) {
    threshold = strtoul(argv[2], NULL, 10);
    for (int i = 3; i < argc; ++i) {
      unsigned long count = 0;
      for_records(argv[i], count_big, &count);
      if (argc > 4) printf("%s:", argv[i]);
      printf("%lu\n", count);
    }
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "check") == 0) {
    unsigned long faults = 0;
    for_records(argv[2], check_record, &faults);
    return faults == 0 ? 0 : 1;
  }
  fprintf(stderr, "usage: collection_floor count-size N CATALOGUE... | check CATALOGUE\n");
  return 2;
}
