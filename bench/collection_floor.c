/* Floors for the commands over collections of catalogues: the plainest C that does the same
 * work on the same bytes and writes the same output.
 *
 *   collection_floor count-size N CATALOGUE...   as vestilon find -c --size=+N '*' CATALOGUE...
 *   collection_floor check CATALOGUE             as vestilon check CATALOGUE on a clean one:
 *                                                every test made, nothing written
 *   collection_floor summary CATALOGUE           as vestilon summary CATALOGUE in the C locale
 *   collection_floor dups name|name,size CATALOGUE
 *                                                as vestilon dups --by=KEY CATALOGUE, likewise
 *   collection_floor diff OLD NEW                as vestilon diff OLD NEW, likewise
 *
 * dups and diff hold what they compare in memory, as a plain program would: dups the whole
 * catalogue and an open table of every key, diff the new catalogue and a table of its records,
 * then of the names of those no old record equals, reading the old catalogue once for each.
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_out.h"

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

/* The whole catalogue in memory: its whole records, their number in *count. */
static unsigned char* read_all(const char* path, size_t* count) {
  const int fd = open_or_die(path);
  const off_t size = lseek(fd, 0, SEEK_END);
  unsigned char* records = malloc(size > 0 ? (size_t)size : 1);
  if (size < 0 || !records) exit(2);
  size_t have = 0;
  while (have < (size_t)size) {
    const ssize_t got = pread(fd, records + have, (size_t)size - have, (off_t)have);
    if (got <= 0) exit(2);
    have += (size_t)got;
  }
  close(fd);
  *count = have / kRecord;
  return records;
}

/* The columns of a listed record's number: those of the largest listed, at least 3. */
static int number_width = 3;

static void set_number_width(unsigned long largest) {
  number_width = 1;
  for (; largest >= 10; largest /= 10) ++number_width;
  if (number_width < 3) number_width = 3;
}

/* A listed record, as vestilon's commands list it in text: a blank after every field. */
static void put_listed(const unsigned char* r, unsigned long number) {
  put_number(number, number_width);
  put(") ", 2);
  put_name(r);
  for (unsigned i = (r[0] > 8 ? 8 : r[0]) + (r[9] > 3 ? 3 : r[9]); i < 12; ++i) out[used++] = ' ';
  put_date(r);
  out[used++] = ' ';
  put_size((unsigned)(r[18] | r[19] << 8));
  out[used++] = '\n';
  if (used >= kOutBlock) flush_out();
}

/* name.ext as 12 bytes, folded or not: the characters, zero past their lengths, then both
 * lengths in a byte that is never 0. */
static void name_key(const unsigned char* r, int fold, unsigned char* key) {
  const unsigned name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  memset(key, 0, 12);
  for (unsigned i = 0; i < name; ++i) key[i] = fold ? lower[r[1 + i]] : r[1 + i];
  for (unsigned i = 0; i < ext; ++i) key[8 + i] = fold ? lower[r[10 + i]] : r[10 + i];
  key[11] = (unsigned char)((name + 1) | ext << 4);
}

static uint64_t hash_key(const unsigned char* key, size_t size) {
  uint64_t low = 0, high = 0;
  memcpy(&low, key, 8);
  memcpy(&high, key + 8, size - 8);
  uint64_t h = (low ^ high << 29) * 0x9E3779B97F4A7C15u;
  h ^= h >> 32;
  return h * 0xBF58476D1CE4E5B9u;
}

/* An equal_slot key's 20 bytes, its three words each mixed in. */
static uint64_t hash_equal(const unsigned char* key) {
  uint64_t words[3] = {0, 0, 0};
  memcpy(words, key, 20);
  uint64_t h = words[0] * 0x9E3779B97F4A7C15u;
  h = (h ^ h >> 29 ^ words[1]) * 0xBF58476D1CE4E5B9u;
  h = (h ^ h >> 27 ^ words[2]) * 0x94D049BB133111EBu;
  return h ^ h >> 31;
}

static size_t table_size(size_t count) {
  size_t size = 1024;
  while (size < count + count / 2) size *= 2;
  return size;
}

enum { kNone = 0xFFFFFFFFu };

struct dup_slot {
  unsigned char key[16]; /* the folded name key, then the size or zero; all zero: empty */
  uint32_t count, fill;  /* fill: where its next member goes, kNone before its first */
};

static void dups(int by_size, const char* path) {
  make_lower();
  size_t n = 0;
  unsigned char* records = read_all(path, &n);
  const size_t size = table_size(n), mask = size - 1;
  struct dup_slot* slots = calloc(size, sizeof *slots);
  uint32_t* slot_of = malloc((n ? n : 1) * sizeof *slot_of);
  if (!slots || !slot_of) exit(2);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* r = records + i * kRecord;
    unsigned char key[16] = {0};
    name_key(r, 1, key);
    if (by_size) memcpy(key + 12, r + 18, 2);
    size_t at = hash_key(key, 16) & mask;
    while (slots[at].key[11] && memcmp(slots[at].key, key, 16) != 0) at = (at + 1) & mask;
    if (!slots[at].key[11]) {
      memcpy(slots[at].key, key, 16);
      slots[at].fill = kNone;
    }
    ++slots[at].count;
    slot_of[i] = (uint32_t)at;
  }
  /* Each group's room is laid out when its first member is met, so the groups keep its order. */
  uint32_t* members = malloc((n ? n : 1) * sizeof *members);
  uint32_t* firsts = malloc((n ? n : 1) * sizeof *firsts);
  if (!members || !firsts) exit(2);
  size_t total = 0, groups = 0;
  for (size_t i = 0; i < n; ++i) {
    struct dup_slot* slot = &slots[slot_of[i]];
    if (slot->count < 2) continue;
    if (slot->fill == kNone) {
      firsts[groups++] = (uint32_t)total;
      slot->fill = (uint32_t)total;
      total += slot->count;
    }
    members[slot->fill++] = (uint32_t)i;
  }
  init_pairs();
  unsigned long largest = 0;
  for (size_t m = 0; m < total; ++m) {
    if (members[m] + 1ul > largest) largest = members[m] + 1ul;
  }
  set_number_width(largest);
  const size_t shown = strlen(path);
  for (size_t g = 0; g < groups; ++g) {
    if (g > 0) out[used++] = '\n';
    const size_t end = g + 1 < groups ? firsts[g + 1] : total;
    for (size_t m = firsts[g]; m < end; ++m) {
      put(path, shown);
      put(": ", 2);
      put_listed(records + (size_t)members[m] * kRecord, members[m] + 1ul);
    }
  }
  flush_out();
  exit(groups ? 0 : 1);
}

struct name_slot {
  unsigned char key[12]; /* all zero: empty */
  uint32_t head;         /* the first record of the name not yet taken */
};

/* The first reading's table: a part of the record's hash (never 0: empty) and the first equal
 * record not yet taken, whose own bytes tell whether it is the record looked for. */
struct equal_slot {
  uint32_t tag, head;
};

static void equal_key(const unsigned char* r, unsigned char* key) {
  name_key(r, 0, key);
  memcpy(key + 12, r + 14, 6);
  key[18] = key[19] = 0;
}

static void put_change(char kind, const unsigned char* r, unsigned long number) {
  out[used++] = kind;
  out[used++] = ' ';
  put_listed(r, number);
}

/* Calls `each` with every whole record of the open file from its start, and its number from 0. */
static void for_each_old(int fd, void (*each)(const unsigned char*, size_t, void*), void* data) {
  if (lseek(fd, 0, SEEK_SET) != 0) exit(2);
  size_t kept = 0, number = 0;
  for (;;) {
    const ssize_t got = read(fd, block + kept, sizeof block - kept);
    if (got < 0) exit(2);
    const size_t have = kept + (size_t)got, whole = have / kRecord * kRecord;
    for (size_t at = 0; at < whole; at += kRecord) each(block + at, number++, data);
    kept = have - whole;
    memmove(block, block + whole, kept);
    if (got == 0) break;
  }
}

struct pairing {
  unsigned char* fresh;
  size_t n, mask;
  uint32_t* next;
  unsigned char* taken; /* by new record */
  unsigned char* equal; /* a bit by old record: paired with an equal new record */
  struct equal_slot* equal_slots;
  struct name_slot* name_slots;
  int changed;
};

/* The first reading: each old record takes the first equal new record left. */
static void pair_equal(const unsigned char* r, size_t number, void* data) {
  struct pairing* p = data;
  unsigned char key[20], other[20];
  equal_key(r, key);
  const uint64_t h = hash_equal(key);
  const uint32_t tag = (uint32_t)(h >> 32) | 1;
  for (size_t s = h & p->mask; p->equal_slots[s].tag; s = (s + 1) & p->mask) {
    const uint32_t head = p->equal_slots[s].head;
    if (p->equal_slots[s].tag != tag || head == kNone) continue;
    equal_key(p->fresh + (size_t)head * kRecord, other);
    if (memcmp(key, other, 20) != 0) continue;
    p->equal_slots[s].head = p->next[head];
    p->taken[head] = 1;
    p->equal[number / 8] |= (unsigned char)(1u << number % 8);
    return;
  }
}

/* The second: each old record left takes the first new record of its name left. */
static void pair_by_name(const unsigned char* r, size_t number, void* data) {
  struct pairing* p = data;
  if (p->equal[number / 8] & 1u << number % 8) return;
  unsigned char key[12];
  name_key(r, 0, key);
  size_t s = hash_key(key, 12) & p->mask;
  while (p->name_slots[s].key[11] && memcmp(p->name_slots[s].key, key, 12) != 0)
    s = (s + 1) & p->mask;
  p->changed = 1;
  if (!p->name_slots[s].key[11] || p->name_slots[s].head == kNone) {
    put_change('-', r, number + 1ul);
    return;
  }
  const uint32_t h = p->name_slots[s].head;
  p->name_slots[s].head = p->next[h];
  p->taken[h] = 1;
  put_change('~', r, number + 1ul);
  put_change('~', p->fresh + (size_t)h * kRecord, h + 1ul);
}

static void diff(const char* old_path, const char* new_path) {
  const int old_fd = open_or_die(old_path);
  const off_t old_size = lseek(old_fd, 0, SEEK_END);
  if (old_size < 0) exit(2);
  struct pairing p = {0};
  p.fresh = read_all(new_path, &p.n);
  const size_t n = p.n;
  size_t size = table_size(n);
  p.mask = size - 1;
  p.equal_slots = calloc(size, sizeof *p.equal_slots);
  p.next = malloc((n ? n : 1) * sizeof *p.next);
  p.taken = calloc(n ? n : 1, 1);
  p.equal = calloc((size_t)old_size / kRecord / 8 + 1, 1);
  set_number_width((size_t)old_size / kRecord > n ? (size_t)old_size / kRecord : n);
  if (!p.equal_slots || !p.next || !p.taken || !p.equal) exit(2);
  unsigned char key[20], other[20];
  for (size_t i = n; i-- > 0;) {
    equal_key(p.fresh + i * kRecord, key);
    const uint64_t h = hash_equal(key);
    const uint32_t tag = (uint32_t)(h >> 32) | 1;
    size_t at = h & p.mask;
    for (; p.equal_slots[at].tag; at = (at + 1) & p.mask) {
      if (p.equal_slots[at].tag != tag) continue;
      equal_key(p.fresh + (size_t)p.equal_slots[at].head * kRecord, other);
      if (memcmp(key, other, 20) == 0) break;
    }
    if (!p.equal_slots[at].tag) {
      p.equal_slots[at].tag = tag;
      p.equal_slots[at].head = kNone;
    }
    p.next[i] = p.equal_slots[at].head;
    p.equal_slots[at].head = (uint32_t)i;
  }
  for_each_old(old_fd, pair_equal, &p);
  free(p.equal_slots);
  /* The names of the new records left. */
  size_t left = 0;
  for (size_t i = 0; i < n; ++i) left += !p.taken[i];
  size = table_size(left);
  p.mask = size - 1;
  p.name_slots = calloc(size, sizeof *p.name_slots);
  if (!p.name_slots) exit(2);
  for (size_t i = n; i-- > 0;) {
    if (p.taken[i]) continue;
    name_key(p.fresh + i * kRecord, 0, key);
    size_t at = hash_key(key, 12) & p.mask;
    while (p.name_slots[at].key[11] && memcmp(p.name_slots[at].key, key, 12) != 0)
      at = (at + 1) & p.mask;
    if (!p.name_slots[at].key[11]) {
      memcpy(p.name_slots[at].key, key, 12);
      p.name_slots[at].head = kNone;
    }
    p.next[i] = p.name_slots[at].head;
    p.name_slots[at].head = (uint32_t)i;
  }
  init_pairs();
  for_each_old(old_fd, pair_by_name, &p);
  for (size_t i = 0; i < n; ++i) {
    if (!p.taken[i]) {
      put_change('+', p.fresh + i * kRecord, i + 1ul);
      p.changed = 1;
    }
  }
  flush_out();
  exit(p.changed);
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
  if (argc == 4 && strcmp(argv[1], "dups") == 0) dups(strcmp(argv[2], "name") != 0, argv[3]);
  if (argc == 4 && strcmp(argv[1], "diff") == 0) diff(argv[2], argv[3]);
  fprintf(stderr,
          "usage: collection_floor count-size N CATALOGUE... | check CATALOGUE | summary CATALOGUE"
          " | dups KEY CATALOGUE | diff OLD NEW\n");
  return 2;
}
