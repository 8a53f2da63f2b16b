/* Floors for the commands over collections of catalogues: the plainest C that does the same
 * work on the same bytes and writes the same output.
 *
 *   collection_floor count-size N CATALOGUE...   as vestilon find -c --size=+N '*' CATALOGUE...
 *   collection_floor check CATALOGUE             as vestilon check CATALOGUE on a clean one:
 *                                                every test made, nothing written
 *   collection_floor summary CATALOGUE           as vestilon summary CATALOGUE in the C locale
 */
#include <fcntl.h>
#include <stdint.h>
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

/* Windows-1251 folded to lower case, as the program folds it. */
static unsigned char lower[256];
static void make_lower(void) {
  static const unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                           {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                           {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                           {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (int c = 0; c < 256; ++c) lower[c] = (unsigned char)c;
  for (int c = 'A'; c <= 'Z'; ++c) lower[c] = (unsigned char)(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) lower[c] = (unsigned char)(c + 32);
  for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) lower[pairs[i][0]] = pairs[i][1];
}

/* The distinct folded names: an open table of 16-byte keys (length, then name.ext). */
struct names {
  unsigned char (*keys)[16];
  size_t size, used;
};
static uint64_t hash16(const unsigned char* key) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 16; ++i) h = (h ^ key[i]) * 1099511628211ull;
  return h;
}
static void add_name(struct names* t, const unsigned char* key);
static void grow(struct names* t) {
  struct names bigger = {calloc(t->size ? t->size * 2 : 1024, 16), t->size ? t->size * 2 : 1024, 0};
  if (!bigger.keys) exit(2);
  for (size_t i = 0; i < t->size; ++i) {
    if (t->keys[i][0]) add_name(&bigger, t->keys[i]);
  }
  free(t->keys);
  *t = bigger;
}
static void add_name(struct names* t, const unsigned char* key) {
  if ((t->used + 1) * 10 > t->size * 7) grow(t);
  size_t at = hash16(key) & (t->size - 1);
  while (t->keys[at][0] && memcmp(t->keys[at], key, 16) != 0) at = (at + 1) & (t->size - 1);
  if (!t->keys[at][0]) {
    memcpy(t->keys[at], key, 16);
    ++t->used;
  }
}

struct extension {
  unsigned char ext[4]; /* length, then up to 3 folded bytes */
  unsigned long records, bytes;
};
struct summary {
  unsigned long records, bytes;
  unsigned earliest, latest; /* yyyymmdd; 0: none */
  struct names names;
  struct extension exts[1024];
  size_t ext_count;
};

static void sum_record(const unsigned char* r, void* data) {
  struct summary* s = data;
  const unsigned size = (unsigned)(r[18] | r[19] << 8), year = (unsigned)(r[16] | r[17] << 8);
  ++s->records;
  s->bytes += size;
  if (calendar_day(r[14], r[15], year)) {
    const unsigned day = year * 10000 + r[15] * 100u + r[14];
    if (!s->earliest || day < s->earliest) s->earliest = day;
    if (day > s->latest) s->latest = day;
  }
  const unsigned name_length = r[0] < 8 ? r[0] : 8, ext_length = r[9] < 3 ? r[9] : 3;
  unsigned char key[16] = {0};
  key[0] = (unsigned char)(name_length + 1 + ext_length + 1); /* never 0: the empty slot */
  for (unsigned i = 0; i < name_length; ++i) key[1 + i] = lower[r[1 + i]];
  key[1 + name_length] = '.';
  for (unsigned i = 0; i < ext_length; ++i) key[2 + name_length + i] = lower[r[10 + i]];
  add_name(&s->names, key);
  unsigned char ext[4] = {(unsigned char)ext_length, 0, 0, 0};
  for (unsigned i = 0; i < ext_length; ++i) ext[1 + i] = lower[r[10 + i]];
  size_t e = 0;
  while (e < s->ext_count && memcmp(s->exts[e].ext, ext, 4) != 0) ++e;
  if (e == s->ext_count) {
    if (e == sizeof s->exts / sizeof s->exts[0]) exit(2);
    memcpy(s->exts[s->ext_count++].ext, ext, 4);
  }
  ++s->exts[e].records;
  s->exts[e].bytes += size;
}

static int by_size(const void* a, const void* b) {
  const struct extension *x = a, *y = b;
  if (x->bytes != y->bytes) return x->bytes > y->bytes ? -1 : 1;
  if (x->records != y->records) return x->records > y->records ? -1 : 1;
  const int c = memcmp(x->ext + 1, y->ext + 1, x->ext[0] < y->ext[0] ? x->ext[0] : y->ext[0]);
  return c ? c : (int)x->ext[0] - (int)y->ext[0];
}

static void summarize(const char* path) {
  static struct summary s;
  make_lower();
  for_records(path, sum_record, &s);
  printf("%s: %lu records, %lu bytes, ", path, s.records, s.bytes);
  if (s.earliest) {
    printf("%02u.%02u.%u to %02u.%02u.%u", s.earliest % 100, s.earliest / 100 % 100,
           s.earliest / 10000, s.latest % 100, s.latest / 100 % 100, s.latest / 10000);
  } else {
    printf("no day of the calendar");
  }
  printf(", %zu distinct names\n", s.names.used);
  qsort(s.exts, s.ext_count, sizeof s.exts[0], by_size);
  for (size_t e = 0; e < s.ext_count && e < 10; ++e) {
    if (s.exts[e].ext[0]) {
      printf("  %.*s: %lu records, %lu bytes\n", s.exts[e].ext[0], (const char*)s.exts[e].ext + 1,
             s.exts[e].records, s.exts[e].bytes);
    } else {
      printf("  (none): %lu records, %lu bytes\n", s.exts[e].records, s.exts[e].bytes);
    }
  }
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
  if (argc == 3 && strcmp(argv[1], "summary") == 0) {
    summarize(argv[2]);
    return 0;
  }
  fprintf(
      stderr,
      "usage: collection_floor count-size N CATALOGUE... | check CATALOGUE | summary CATALOGUE\n");
  return 2;
}
