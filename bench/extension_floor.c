/* The floor of the listing of a catalogue with its extension: the plainest C that does the same
 * work on the same two files and writes the same bytes.
 *
 *   extension_floor list CATALOGUE          as vestilon list --long CATALOGUE in a UTF-8 locale
 *   extension_floor find PATTERN CATALOGUE  as vestilon find --long PATTERN CATALOGUE there: the
 *                                           files whose whole name or 8.3 name matches PATTERN
 *                                           (* and ?, case folded for Latin and Cyrillic)
 *   extension_floor find [-c] [--path=P] [--size=S] PATTERN CATALOGUE
 *                                           as vestilon find with those options: -c counts
 *                                           the files found, --path matches the path (* crosses
 *                                           "/"), --size the entry's exact size
 *
 * Both files are mapped whole, their pages taken at once. The extension's header is checked
 * (its magic, version and CRC32), then the binding: the catalogue's length and the SHA-256 of its first L
 * bytes (libcrypto's). Every block's running CRC32 (zlib's crc32_z) is checked before its entries
 * are used; each entry is decoded (varints, the front-coded path), an entry's record check
 * (FNV-1a of 64 bits over the record's 20 bytes) compared with its record, and the line written:
 * a record as the listing writes it and its path after a blank; a file without a record with "-"
 * for its number, its whole name, the day of its time (local) and its size; records without an
 * entry as the plain listing's. Names are UTF-8 checked, a byte that is no character or a
 * control byte shown as "?"; records' names converted from Windows-1251.
 *
 * Only an extension in step with its catalogue is listed: one out of step stops the floor, which
 * times the common case.
 */
#define _GNU_SOURCE /* memrchr */
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "floor_out.h"

enum { kRecord = 20, kHeaderFixed = 72 };

static const unsigned char kMagic[8] = {0x89, 'V', 'X', 'T', 0x0D, 0x0A, 0x1A, 0x0A};

static void fail(const char* what) {
  fprintf(stderr, "extension_floor: %s\n", what);
  exit(2);
}

/* The whole file in memory: mapped, its pages taken from the page cache at once (no copy, no
 * page faults a page at a time). */
static unsigned char* read_all(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  struct stat st;
  if (fstat(fd, &st) != 0) die(path);
  *size = (size_t)st.st_size;
  if (st.st_size == 0) {
    close(fd);
    return calloc(1, 1);
  }
  void* bytes = mmap(NULL, *size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (bytes == MAP_FAILED) die(path);
  close(fd);
  return bytes;
}

static uint64_t get_le(const unsigned char* bytes, int size) {
  uint64_t value = 0;
  for (int i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

/* A strict LEB128 varint at *pos below end, as the program reads it. */
static inline uint64_t get_varint(const unsigned char* bytes, size_t end, size_t* pos) {
  const unsigned char first = *pos < end ? bytes[*pos] : 0x80;
  if (first < 0x80 && *pos < end) {
    ++*pos;
    return first;
  }
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*pos >= end) fail("the extension is damaged");
    const unsigned char byte = bytes[(*pos)++];
    if (shift == 63 && byte > 1) fail("the extension is damaged");
    value |= (uint64_t)(byte & 0x7F) << shift;
    if (!(byte & 0x80)) {
      if (byte == 0 && shift != 0) fail("the extension is damaged");
      return value;
    }
  }
  fail("the extension is damaged");
  return 0;
}

static uint64_t record_check(const unsigned char* r) {
  uint64_t hash = 14695981039346656037ULL;
  for (int i = 0; i < kRecord; ++i) hash = (hash ^ r[i]) * 1099511628211ULL;
  return hash;
}

/* ---- Names --------------------------------------------------------------------------------- */

/* Windows-1251's upper half: its code points (0x98, no character, as "?"), and in UTF-8, length
 * then bytes. */
static const unsigned short upper1251[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x003F, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
static unsigned code1251[256];
static unsigned char from1251[128][4];

static void init_1251(void) {
  for (int i = 0; i < 256; ++i) {
    code1251[i] = i < 0x80   ? (unsigned)i
                  : i < 0xC0 ? upper1251[i - 0x80]
                             : 0x0410u + (unsigned)(i - 0xC0);
  }
  for (int i = 0; i < 128; ++i) {
    const unsigned code = code1251[i + 0x80];
    unsigned char* u = from1251[i];
    if (code < 0x80) {
      u[0] = 1, u[1] = (unsigned char)code;
    } else if (code < 0x800) {
      u[0] = 2, u[1] = (unsigned char)(0xC0 | code >> 6),
      u[2] = (unsigned char)(0x80 | (code & 0x3F));
    } else {
      u[0] = 3, u[1] = (unsigned char)(0xE0 | code >> 12);
      u[2] = (unsigned char)(0x80 | (code >> 6 & 0x3F)),
      u[3] = (unsigned char)(0x80 | (code & 0x3F));
    }
  }
}

static inline void put_1251(const unsigned char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      out[used++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
    } else {
      put(from1251[c - 0x80] + 1, from1251[c - 0x80][0]);
    }
  }
}

/* The length of the UTF-8 character at text[0], or 0 where it is none. */
static size_t utf8_length(const unsigned char* t, size_t left) {
  const unsigned char c = t[0];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && (t[1] & 0xC0) == 0x80 ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || (t[1] & 0xC0) != 0x80 || (t[2] & 0xC0) != 0x80) return 0;
    if ((c == 0xE0 && t[1] < 0xA0) || (c == 0xED && t[1] >= 0xA0)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || (t[1] & 0xC0) != 0x80 || (t[2] & 0xC0) != 0x80 || (t[3] & 0xC0) != 0x80) {
      return 0;
    }
    if ((c == 0xF0 && t[1] < 0x90) || (c == 0xF4 && t[1] >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

/* Whether eight bytes are all printable ASCII: none high, below 0x20 or 0x7F. */
static inline int printable8(const unsigned char* text) {
  uint64_t w;
  memcpy(&w, text, 8);
  const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const uint64_t del = w ^ (0x7F * ones);
  return ((w | ((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & highs) == 0;
}

/* A UTF-8 name as the console shows it; returns its columns (characters). */
static size_t put_utf8(const unsigned char* text, size_t size) {
  size_t columns = 0;
  for (size_t i = 0; i < size; ++columns) {
    /* Eight printable ASCII bytes at once. */
    if (size - i >= 8 && printable8(text + i)) {
      put(text + i, 8);
      i += 8;
      columns += 7;
      continue;
    }
    const unsigned char c = text[i];
    if (c < 0x80) {
      out[used++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
      ++i;
      continue;
    }
    const size_t length = utf8_length(text + i, size - i);
    if (length == 0) {
      out[used++] = '?';
      ++i;
    } else {
      put(text + i, length);
      i += length;
    }
  }
  return columns;
}

/* A UTF-8 path as the console shows it, whose columns are not needed: where it is printable
 * ASCII or whole characters throughout (nearly always), it is copied at once. */
static void put_path(const unsigned char* text, size_t size) {
  size_t i = 0;
  while (i < size) {
    if (size - i >= 8 && printable8(text + i)) {
      i += 8;
    } else if (text[i] >= 0x20 && text[i] < 0x7F) {
      ++i;
    } else if (text[i] >= 0x80) {
      const size_t length = utf8_length(text + i, size - i);
      if (length == 0) break;
      i += length;
    } else {
      break;
    }
  }
  if (i == size) {
    put(text, size);
  } else {
    put_utf8(text, size);
  }
}

/* ---- Lines --------------------------------------------------------------------------------- */

static int number_width = 3;

/* A record's fields as the listing writes them, each followed by a blank but the size. */
static void put_record_fields(const unsigned char* r, unsigned long number) {
  put_number(number, number_width);
  put(") ", 2);
  const size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  put_1251(r + 1, name);
  out[used++] = '.';
  put_1251(r + 10, ext);
  for (size_t i = name + ext; i < 12; ++i) out[used++] = ' ';
  const size_t date = used;
  put_date(r);
  while (used - date < 10) out[used++] = ' ';
  out[used++] = ' ';
  put_size((unsigned)(r[18] | r[19] << 8));
}

static void end_line(void) {
  out[used++] = '\n';
  if (used >= kOutBlock) flush_out();
}

/* The local day of a time, cached: a listing's times come mostly in runs of the same day. */
static long long day_start = 1, day_end = 0;
static struct tm day;

static void put_day(long long seconds) {
  if (seconds < day_start || seconds >= day_end) {
    const time_t t = (time_t)seconds;
    if (!localtime_r(&t, &day)) fail("localtime_r");
    day_start =
        seconds - (day.tm_hour * 3600 + day.tm_min * 60 + (day.tm_sec < 59 ? day.tm_sec : 59));
    day_end = day_start + 86400;
    /* The whole day where its midnight and its last second fall on it with this offset; only
     * this second where the offset changes that day. */
    struct tm first, last;
    const time_t begin = (time_t)day_start, end = (time_t)(day_end - 1);
    if (!localtime_r(&begin, &first) || !localtime_r(&end, &last) ||
        first.tm_gmtoff != day.tm_gmtoff || last.tm_gmtoff != day.tm_gmtoff ||
        first.tm_mday != day.tm_mday || last.tm_mday != day.tm_mday || first.tm_hour != 0 ||
        first.tm_min != 0 || first.tm_sec != 0 || last.tm_hour != 23 || last.tm_min != 59 ||
        last.tm_sec != 59) {
      day_start = seconds, day_end = seconds + 1;
    }
  }
  const int year = day.tm_year + 1900;
  if (year < 1 || year > 9999) fail("a time out of the calendar");
  const size_t start = used;
  put_two((unsigned)day.tm_mday);
  out[used++] = '.';
  put_two((unsigned)day.tm_mon + 1);
  out[used++] = '.';
  put_number((unsigned long)year, 0);
  while (used - start < 10) out[used++] = ' ';
}

/* A size of any width as the listing writes it: bytes below 1 KiB, else Kb with two decimals. */
static void put_long_size(uint64_t size) {
  if (size < 1024) {
    put_number((unsigned long)size, 5);
    put("  b", 3);
    return;
  }
  const uint64_t hundredths = size / 1024 * 100 + (size % 1024 * 100 + 512) / 1024;
  put_number((unsigned long)(hundredths / 100), 2);
  out[used++] = '.';
  put(pairs + 2 * (hundredths % 100), 2);
  put(" Kb", 3);
}

/* ---- The listing --------------------------------------------------------------------------- */

/* ---- find's pattern ------------------------------------------------------------------------ */

/* Case folded for Latin and Cyrillic letters. */
static inline unsigned fold(unsigned c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

/* UTF-8 text as folded code points, a byte that is no character as itself; returns the count. */
static size_t folded_utf8(const unsigned char* t, size_t size, unsigned* codes) {
  size_t count = 0;
  for (size_t i = 0; i < size;) {
    const size_t length = t[i] < 0x80 ? 1 : utf8_length(t + i, size - i);
    unsigned code = t[i];
    if (length == 2) code = (t[i] & 0x1Fu) << 6 | (t[i + 1] & 0x3Fu);
    if (length == 3) code = (t[i] & 0x0Fu) << 12 | (t[i + 1] & 0x3Fu) << 6 | (t[i + 2] & 0x3Fu);
    if (length == 4) {
      code = (t[i] & 0x07u) << 18 | (t[i + 1] & 0x3Fu) << 12 | (t[i + 2] & 0x3Fu) << 6 |
             (t[i + 3] & 0x3Fu);
    }
    codes[count++] = fold(code);
    i += length == 0 ? 1 : length;
  }
  return count;
}

/* A pattern cut at its stars, as the program cuts it: the head must begin the text, the tail end
 * it, and each run between stars is placed where it first fits after the one before. A pattern of
 * ASCII alone and no "?" is matched over the text's bytes, ASCII letters folded: no byte of a
 * character above ASCII can be one of its characters. */
enum { kPatternRoom = 1500 };
struct wildcards {
  unsigned codes[kPatternRoom];
  size_t size, head, tail, middles;
  size_t middle[kPatternRoom][2]; /* start, length */
  int starred, bytewise;
};
static struct wildcards name_pattern, path_pattern;
static unsigned char ascii_lower[256];

static void make_wildcards(const char* text, struct wildcards* w) {
  if (strlen(text) >= kPatternRoom) fail("a pattern too long");
  w->size = folded_utf8((const unsigned char*)text, strlen(text), w->codes);
  w->bytewise = 1;
  size_t first = w->size, last = 0;
  for (size_t i = 0; i < w->size; ++i) {
    if (w->codes[i] >= 0x80 || w->codes[i] == '?') w->bytewise = 0;
    if (w->codes[i] == '*') {
      if (first == w->size) first = i;
      last = i;
    }
  }
  w->starred = first < w->size;
  if (!w->starred) return;
  w->head = first, w->tail = w->size - last - 1;
  for (size_t at = first + 1; at < last;) {
    size_t star = at;
    while (w->codes[star] != '*') ++star;
    if (star > at) w->middle[w->middles][0] = at, w->middle[w->middles++][1] = star - at;
    at = star + 1;
  }
}

/* The matcher over folded code points and over bytes: the same code, each character taken by AT. */
#define RUNS_MATCHER(NAME, TYPE, AT)                                            \
  static inline int NAME##_fits(const unsigned* run, const TYPE* t, size_t n) { \
    for (size_t i = 0; i < n; ++i) {                                            \
      if (run[i] != AT(t[i]) && run[i] != '?') return 0;                        \
    }                                                                           \
    return 1;                                                                   \
  }                                                                             \
  static int NAME(const struct wildcards* w, const TYPE* t, size_t n) {         \
    if (!w->starred) return n == w->size && NAME##_fits(w->codes, t, n);        \
    if (n < w->head + w->tail) return 0;                                        \
    const size_t end = n - w->tail;                                             \
    if (!NAME##_fits(w->codes, t, w->head) ||                                   \
        !NAME##_fits(w->codes + w->size - w->tail, t + end, w->tail)) {         \
      return 0;                                                                 \
    }                                                                           \
    size_t at = w->head;                                                        \
    for (size_t m = 0; m < w->middles; ++m) {                                   \
      const unsigned* run = w->codes + w->middle[m][0];                         \
      const size_t length = w->middle[m][1];                                    \
      for (;; ++at) {                                                           \
        if (run[0] != '?') {                                                    \
          while (end - at >= length && AT(t[at]) != run[0]) ++at;               \
        }                                                                       \
        if (end - at < length) return 0;                                        \
        if (NAME##_fits(run + 1, t + at + 1, length - 1)) break;                \
      }                                                                         \
      at += length;                                                             \
    }                                                                           \
    return 1;                                                                   \
  }
#define AS_CODE(c) (c)
#define AS_BYTE(c) ((unsigned)ascii_lower[c])
RUNS_MATCHER(codes_match, unsigned, AS_CODE)
RUNS_MATCHER(bytes_match, unsigned char, AS_BYTE)

/* UTF-8 text against the pattern; `dotted`: as though a dot followed it. */
static int text_matches(const struct wildcards* w, const unsigned char* t, size_t n, int dotted) {
  if (w->bytewise && !dotted) return bytes_match(w, t, n);
  unsigned codes[kPatternRoom * 4 + 1];
  size_t count = folded_utf8(t, n, codes);
  if (dotted) codes[count++] = '.';
  return codes_match(w, codes, count);
}

/* A whole name, and one without a dot also as though it ended in one. */
static int whole_name_matches(const unsigned char* t, size_t n) {
  if (text_matches(&name_pattern, t, n, 0)) return 1;
  return memchr(t, '.', n) == NULL && text_matches(&name_pattern, t, n, 1);
}

/* A record's name.ext against the pattern. */
static int record_matches(const unsigned char* r) {
  unsigned codes[13];
  size_t n = 0;
  for (unsigned i = 0; i < r[0] && i < 8; ++i) codes[n++] = fold(code1251[r[1 + i]]);
  codes[n++] = '.';
  for (unsigned i = 0; i < r[9] && i < 3; ++i) codes[n++] = fold(code1251[r[10 + i]]);
  return codes_match(&name_pattern, codes, n);
}

/* find's other tests: --path, and --size as the program parses it. */
static int has_path;
static uint64_t least_size = 0, most_size = UINT64_MAX;

static void parse_size(const char* text) {
  const char sign = *text == '+' || *text == '-' ? *text++ : 0;
  size_t digits = strlen(text);
  uint64_t unit = 1;
  if (digits > 0) {
    switch (text[digits - 1]) {
      case 'c':
        unit = 1, --digits;
        break;
      case 'w':
        unit = 2, --digits;
        break;
      case 'b':
        unit = 512, --digits;
        break;
      case 'k':
        unit = 1024, --digits;
        break;
      case 'M':
        unit = 1024 * 1024, --digits;
        break;
      case 'G':
        unit = 1024 * 1024 * 1024, --digits;
        break;
    }
  }
  if (digits == 0 || digits > 12) fail("a size the floor does not take");
  uint64_t count = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') fail("not a size");
    count = count * 10 + (uint64_t)(text[i] - '0');
  }
  if (sign == '+') {
    least_size = count * unit + 1;
  } else if (sign == '-') {
    if (count == 0)
      least_size = 1, most_size = 0;
    else
      most_size = (count - 1) * unit;
  } else {
    least_size = count == 0 ? 0 : (count - 1) * unit + 1;
    most_size = count * unit;
  }
}

static inline int size_passes(uint64_t size) { return size >= least_size && size <= most_size; }

/* ---- The listing --------------------------------------------------------------------------- */

struct listing {
  const unsigned char* records;
  size_t count;
  unsigned long next; /* the next record to list, from 1 */
  unsigned char path[1500];
  size_t path_size;
  int find;           /* only the files whose names match the pattern */
  const char* prefix; /* of each line: find's "CATALOGUE: " */
  size_t prefix_size;
  int count_only; /* find -c: the files found counted, not listed */
  unsigned long found;
};

static void list_records_before(struct listing* l, unsigned long stop) {
  for (; l->next < stop; ++l->next) {
    const unsigned char* r = l->records + (l->next - 1) * kRecord;
    if (l->find &&
        (has_path || !size_passes((unsigned)(r[18] | r[19] << 8)) || !record_matches(r))) {
      continue;
    }
    ++l->found;
    if (l->count_only) continue;
    put(l->prefix, l->prefix_size);
    put_record_fields(r, l->next);
    end_line();
  }
}

/* Decodes the entry at *pos and writes its line. */
static void list_entry(struct listing* l, uint64_t* record, const unsigned char* b, size_t end,
                       size_t* pos) {
  const uint64_t flags = get_varint(b, end, pos);
  if (flags & ~15u) fail("the extension is damaged");
  unsigned long number = 0;
  if (flags & 1) {
    const uint64_t delta = get_varint(b, end, pos);
    if (delta == 0 || end - *pos < 8) fail("the extension is damaged");
    *record += delta;
    if (*record > l->count) fail("out of step");
    number = (unsigned long)*record;
    if (record_check(l->records + (number - 1) * kRecord) != get_le(b + *pos, 8)) {
      fail("out of step");
    }
    *pos += 8;
  }
  const uint64_t shared = get_varint(b, end, pos);
  const uint64_t rest = get_varint(b, end, pos);
  if (shared > l->path_size || rest > end - *pos || shared + rest > sizeof l->path) {
    fail("the extension is damaged");
  }
  if (rest > 0 && shared < l->path_size && l->path[shared] == b[*pos]) {
    fail("the extension is damaged");
  }
  /* The output block's spare room holds a line of two such paths. */
  if (shared + rest > 1500) fail("a path longer than the floor's room");
  memcpy(l->path + shared, b + *pos, (size_t)rest);
  l->path_size = (size_t)(shared + rest);
  *pos += (size_t)rest;
  const uint64_t size = get_varint(b, end, pos);
  const uint64_t zigzag = get_varint(b, end, pos);
  const long long seconds = (long long)((zigzag >> 1) ^ (~(zigzag & 1) + 1));
  if ((flags & 4) && get_varint(b, end, pos) >= 1000000000u) fail("the extension is damaged");
  if (flags & 8) {
    const uint64_t later = get_varint(b, end, pos);
    if (later > end - *pos) fail("the extension is damaged");
    *pos += (size_t)later;
  }
  if (used > kOutBlock) flush_out();
  const unsigned char* last = l->path_size ? memrchr(l->path, '/', l->path_size) : NULL;
  const size_t slash = last ? (size_t)(last - l->path) + 1 : 0;
  if (number != 0) list_records_before(l, number);
  if (l->find &&
      (!size_passes(size) || (has_path && !text_matches(&path_pattern, l->path, l->path_size, 0)) ||
       ((number == 0 || !record_matches(l->records + (number - 1) * kRecord)) &&
        !whole_name_matches(l->path + slash, l->path_size - slash)))) {
    l->next += number != 0;
    return;
  }
  ++l->found;
  if (l->count_only) {
    l->next += number != 0;
    return;
  }
  put(l->prefix, l->prefix_size);
  if (number != 0) {
    put_record_fields(l->records + (number - 1) * kRecord, number);
    ++l->next;
  } else {
    for (int i = 1; i < number_width; ++i) out[used++] = ' ';
    put("-) ", 3);
    const size_t columns = put_utf8(l->path + slash, l->path_size - slash);
    for (size_t i = columns < 12 ? columns : 12; i < 13; ++i) out[used++] = ' ';
    put_day(seconds);
    out[used++] = ' ';
    put_long_size(size);
  }
  out[used++] = ' ';
  put_path(l->path, l->path_size);
  end_line();
}

static void list(const char* catalogue, const char* find, int count_only) {
  struct listing* l = calloc(1, sizeof *l);
  if (!l) fail("out of memory");
  l->find = find != NULL;
  l->count_only = count_only;
  char prefix[4200] = "";
  if (find) {
    make_wildcards(find, &name_pattern);
    snprintf(prefix, sizeof prefix, "%s: ", catalogue);
  }
  l->prefix = prefix;
  l->prefix_size = strlen(prefix);
  size_t catalogue_size = 0, size = 0;
  l->records = read_all(catalogue, &catalogue_size);
  l->count = catalogue_size / kRecord;
  l->next = 1;
  char name[4096];
  snprintf(name, sizeof name, "%s.vxt", catalogue);
  const unsigned char* x = read_all(name, &size);

  if (size < kHeaderFixed + 9 || memcmp(x, kMagic, 8) != 0) fail("not an extension");
  const size_t header = (size_t)get_le(x + 12, 4);
  if (header < kHeaderFixed + 9 || header > size) fail("the extension is damaged");
  if (crc32_z(0, x, header - 4) != get_le(x + header - 4, 4)) fail("the extension is damaged");
  if (get_le(x + 8, 2) != 1 || get_le(x + 10, 2) != 0) fail("a newer version");
  if (x[kHeaderFixed] != 5 || memcmp(x + kHeaderFixed + 1, "UTF-8", 5) != 0) {
    fail("names in a charset other than UTF-8");
  }
  const uint64_t bound = get_le(x + 16, 8);
  const uint64_t entries = get_le(x + 56, 8);
  const uint64_t blocks = get_le(x + 64, 8);
  if (blocks > size - header || header + blocks != size) fail("the extension is damaged");
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned hash_size = 0;
  if (bound > catalogue_size ||
      EVP_Digest(l->records, (size_t)bound, hash, &hash_size, EVP_sha256(), NULL) != 1 ||
      hash_size != 32 || memcmp(hash, x + 24, 32) != 0) {
    fail("out of step");
  }

  number_width = 1;
  for (size_t largest = l->count; largest >= 10; largest /= 10) ++number_width;
  if (number_width < 3) number_width = 3;

  uLong crc = 0;
  uint64_t record = 0, given = 0;
  for (size_t at = header;;) {
    if (size - at < 8) fail("the extension is damaged");
    const size_t payload = (size_t)get_le(x + at, 4);
    if (payload > size - at - 8) fail("the extension is damaged");
    crc = crc32_z(crc, x + at, 4 + payload);
    if (crc != get_le(x + at + 4 + payload, 4)) fail("the extension is damaged");
    crc = crc32_z(crc, x + at + 4 + payload, 4);
    if (payload == 0) {
      if (at + 8 != size || given != entries) fail("the extension is damaged");
      break;
    }
    const size_t end = at + 4 + payload;
    for (size_t pos = at + 4; pos < end; ++given) list_entry(l, &record, x, end, &pos);
    at = end + 4;
  }
  list_records_before(l, (unsigned long)l->count + 1);
  if (count_only) {
    put_number(l->found, 0);
    out[used++] = '\n';
  }
  flush_out();
}

int main(int argc, char** argv) {
  init_pairs();
  init_1251();
  for (int c = 0; c < 256; ++c) ascii_lower[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (argc == 3 && strcmp(argv[1], "list") == 0) {
    list(argv[2], NULL, 0);
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "find") == 0) {
    int count_only = 0, at = 2;
    for (; at < argc - 2; ++at) {
      if (strcmp(argv[at], "-c") == 0) {
        count_only = 1;
      } else if (strncmp(argv[at], "--path=", 7) == 0) {
        has_path = 1;
        make_wildcards(argv[at] + 7, &path_pattern);
      } else if (strncmp(argv[at], "--size=", 7) == 0) {
        parse_size(argv[at] + 7);
      } else {
        break;
      }
    }
    if (at == argc - 2) {
      list(argv[argc - 1], argv[argc - 2], count_only);
      return 0;
    }
  }
  fprintf(stderr,
          "usage: extension_floor list CATALOGUE | find [-c] [--path=PATTERN] "
          "[--size=SIZE] PATTERN CATALOGUE\n");
  return 2;
}
