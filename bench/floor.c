/* The floors of the benchmark: for each bulk operation of the program, the fastest plain C
 * program we could write for exactly the same work, streaming in bounded memory and writing the
 * same bytes to the same kind of destination. The benchmark checks each floor's output against
 * the program's, byte for byte, before it times them side by side.
 *
 *   floor generate COUNT CATALOGUE CARDS   the test data (half the names Cyrillic)
 *   floor list CATALOGUE                   the numbered listing, Windows-1251, to stdout
 *   floor list-utf8 CATALOGUE              the same in UTF-8, names spelt by a 128-entry table
 *   floor export CATALOGUE TEXT            the cards into TEXT: built aside, synced, renamed
 *   floor import CARDS CATALOGUE           the records of the cards into CATALOGUE, likewise
 *   floor report CATALOGUE                 names with more than two extensions, to stdout
 *   floor delete CATALOGUE                 record 1 removed: copied aside, synced, renamed
 *   floor nothing                          starts and exits, beside the program's start-up
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_out.h"

enum { kRecord = 20, kBlock = 1 << 20 };

/* ---- Input in 1 MiB blocks -------------------------------------------------------------- */

static int open_or_die(const char* path, int flags) {
  const int fd = open(path, flags, 0644);
  if (fd < 0) die(path);
  return fd;
}

static size_t read_some(int fd, unsigned char* data, size_t size) {
  size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, data + have, size - have);
    if (n < 0) die("read");
    if (n == 0) break;
    have += (size_t)n;
  }
  return have;
}

static unsigned char in[kBlock];

/* ---- Durable replacement, as the program makes it ----------------------------------------- */

static void sync_or_die(int fd) {
  if (fsync(fd) != 0) die("fsync");
}

static int begin_file(const char* path, char* scratch) {
  snprintf(scratch, 4096, "%s.floor-tmp", path);
  return open_or_die(scratch, O_WRONLY | O_CREAT | O_TRUNC);
}

static void commit_file(int fd, const char* scratch, const char* path) {
  sync_or_die(fd);
  if (close(fd) != 0) die("close");
  if (rename(scratch, path) != 0) die("rename");
  const int directory = open_or_die(".", O_RDONLY | O_DIRECTORY);
  sync_or_die(directory);
  close(directory);
}

/* ---- The listing ------------------------------------------------------------------------ */

/* Windows-1251 0x80 to 0xFF as UTF-8; "?" where a byte is undefined. */
static const uint16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x003F, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
static char utf8[128][4];
static unsigned char utf8_length[128];

static void init_utf8(void) {
  for (int i = 0; i < 128; ++i) {
    const unsigned code = i < 64 ? kHigh[i] : 0x0410 + (unsigned)(i - 64);
    if (code < 0x80) {
      utf8[i][0] = (char)code;
      utf8_length[i] = 1;
    } else if (code < 0x800) {
      utf8[i][0] = (char)(0xC0 | code >> 6);
      utf8[i][1] = (char)(0x80 | (code & 0x3F));
      utf8_length[i] = 2;
    } else {
      utf8[i][0] = (char)(0xE0 | code >> 12);
      utf8[i][1] = (char)(0x80 | ((code >> 6) & 0x3F));
      utf8[i][2] = (char)(0x80 | (code & 0x3F));
      utf8_length[i] = 3;
    }
  }
}

/* name.ext spelt in UTF-8 as it is formatted: only these bytes of a line can be high. Every
 * byte has a table entry, ASCII as itself, so that no branch depends on the mix of letters. */
static char spelt[256][4];
static unsigned char spelt_length[256];

static void init_spelt(void) {
  for (int c = 0; c < 256; ++c) {
    if (c < 0x80) {
      spelt[c][0] = (char)c;
      spelt_length[c] = 1;
    } else {
      memcpy(spelt[c], utf8[c - 0x80], 4);
      spelt_length[c] = utf8_length[c - 0x80];
    }
  }
}

static inline void put_spelt(const unsigned char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    memcpy(out + used, spelt[text[i]], 4);
    used += spelt_length[text[i]];
  }
}

static inline void put_name_utf8(const unsigned char* r) {
  const size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  put_spelt(r + 1, name);
  out[used++] = '.';
  put_spelt(r + 10, ext);
}

static void list_record(const unsigned char* r, unsigned long number, int to_utf8) {
  const size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  const unsigned size = (unsigned)(r[18] | r[19] << 8);
  put_number(number, 3);
  put(") ", 2);
  if (to_utf8) {
    put_name_utf8(r);
  } else {
    put_name(r);
  }
  for (size_t i = name + ext; i < 11; ++i) out[used++] = ' ';
  put_date(r);
  out[used++] = ' ';
  put_size(size);
  put("\r\n", 2);
}

static void list(const char* path, int to_utf8) {
  const int fd = open_or_die(path, O_RDONLY);
  unsigned long number = 0;
  size_t have;
  while ((have = read_some(fd, in, kBlock / kRecord * kRecord)) >= kRecord) {
    for (size_t at = 0; at + kRecord <= have; at += kRecord) {
      list_record(in + at, ++number, to_utf8);
      if (used >= kOutBlock) flush_out();
    }
  }
  flush_out();
  close(fd);
}

/* ---- Export and import ------------------------------------------------------------------ */

/* "Имя файла: ", "Дата создания: ", "Размер файла: " in Windows-1251. */
static const char kName[] = "\xC8\xEC\xFF \xF4\xE0\xE9\xEB\xE0: ";
static const char kDate[] = "\xC4\xE0\xF2\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF: ";
static const char kSize[] = "\xD0\xE0\xE7\xEC\xE5\xF0 \xF4\xE0\xE9\xEB\xE0: ";

static void put_card(const unsigned char* r) {
  put(kName, sizeof kName - 1);
  put_name(r);
  put("\r\n", 2);
  put(kDate, sizeof kDate - 1);
  put_date(r);
  put("\r\n", 2);
  put(kSize, sizeof kSize - 1);
  put_number((unsigned)(r[18] | r[19] << 8), 0);
  put(" b\r\n\r\n", 6);
}

static void export(const char* path, const char* text) {
  const int fd = open_or_die(path, O_RDONLY);
  char scratch[4096];
  out_fd = begin_file(text, scratch);
  size_t have;
  while ((have = read_some(fd, in, kBlock / kRecord * kRecord)) >= kRecord) {
    for (size_t at = 0; at + kRecord <= have; at += kRecord) {
      put_card(in + at);
      if (used >= kOutBlock) flush_out();
    }
  }
  flush_out();
  close(fd);
  commit_file(out_fd, scratch, text);
}

/* The value of a card line: after its first ": ". */
static const unsigned char* value_of(const unsigned char* line, const unsigned char* end) {
  const unsigned char* colon = memchr(line, ':', (size_t)(end - line));
  return colon ? colon + 2 : line + 1;
}

static unsigned parse_number(const unsigned char* text, const unsigned char* end) {
  unsigned value = 0;
  while (text < end && *text >= '0' && *text <= '9') value = value * 10 + (unsigned)(*text++ - '0');
  return value;
}

static void import(const char* cards, const char* path) {
  const int fd = open_or_die(cards, O_RDONLY);
  char scratch[4096];
  out_fd = begin_file(path, scratch);
  /* A window of the text: whole lines are taken from it, the rest moves to its front. */
  static unsigned char text[2 * kBlock];
  size_t have = 0, at = 0;
  const unsigned char* line[4];
  const unsigned char* line_end[4];
  for (;;) {
    if (have - at < 4096) {
      memmove(text, text + at, have - at);
      have -= at;
      at = 0;
      have += read_some(fd, text + have, sizeof text - have);
      if (have == 0) break;
    }
    for (int i = 0; i < 4; ++i) {
      const unsigned char* start = text + at;
      const unsigned char* lf = memchr(start, '\n', have - at);
      const unsigned char* end = lf ? lf : text + have;
      line[i] = start;
      line_end[i] = end > start && end[-1] == '\r' ? end - 1 : end;
      at = lf ? (size_t)(lf - text) + 1 : have;
    }
    unsigned char r[kRecord] = {0};
    const unsigned char* name = value_of(line[0], line_end[0]);
    const unsigned char* dot = memchr(name, '.', (size_t)(line_end[0] - name));
    const size_t base = (size_t)(dot - name) > 8 ? 8 : (size_t)(dot - name);
    const size_t ext = (size_t)(line_end[0] - dot - 1) > 3 ? 3 : (size_t)(line_end[0] - dot - 1);
    r[0] = (unsigned char)base;
    memcpy(r + 1, name, base);
    r[9] = (unsigned char)ext;
    memcpy(r + 10, dot + 1, ext);
    const unsigned char* date = value_of(line[1], line_end[1]);
    r[14] = (unsigned char)parse_number(date, date + 2);
    r[15] = (unsigned char)parse_number(date + 3, date + 5);
    const unsigned year = parse_number(date + 6, line_end[1]);
    r[16] = (unsigned char)year;
    r[17] = (unsigned char)(year >> 8);
    const unsigned size = parse_number(value_of(line[2], line_end[2]), line_end[2]);
    r[18] = (unsigned char)size;
    r[19] = (unsigned char)(size >> 8);
    put(r, kRecord);
    if (used >= kOutBlock) flush_out();
    if (at >= have && have < sizeof text) break;
  }
  flush_out();
  close(fd);
  commit_file(out_fd, scratch, path);
}

/* ---- The report ------------------------------------------------------------------------- */

typedef struct {
  uint64_t name; /* the characters, packed */
  uint8_t length;
  uint8_t count;     /* distinct extensions, up to 4 inline */
  uint32_t first[4]; /* each: length << 24 | characters */
  uint32_t* rest;
  uint32_t rest_count, rest_room;
} Elem;

/* The first slot for a name: a 64-bit finalizer, so that every bit of the name counts. */
static size_t home_slot(uint64_t name, uint8_t length, size_t slots) {
  uint64_t hash = name ^ ((uint64_t)length << 56);
  hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDull;
  hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return (size_t)(hash ^ (hash >> 33)) & (slots - 1);
}

typedef struct {
  uint64_t name;
  uint32_t position; /* + 1; 0 for a free slot */
  uint8_t length;
} Slot;

/* The slot holding the name, or the free one where it goes. */
static size_t probe(const Slot* table, size_t slots, uint64_t name, uint8_t length) {
  size_t slot = home_slot(name, length, slots);
  while (table[slot].position && !(table[slot].name == name && table[slot].length == length)) {
    slot = (slot + 1) & (slots - 1);
  }
  return slot;
}

static void add_ext(Elem* e, uint32_t ext) {
  for (int i = 0; i < e->count && i < 4; ++i) {
    if (e->first[i] == ext) return;
  }
  for (uint32_t i = 0; i < e->rest_count; ++i) {
    if (e->rest[i] == ext) return;
  }
  if (e->count < 4) {
    e->first[e->count++] = ext;
    return;
  }
  if (e->rest_count == e->rest_room) {
    e->rest_room = e->rest_room ? e->rest_room * 2 : 4;
    e->rest = realloc(e->rest, e->rest_room * sizeof *e->rest);
  }
  e->rest[e->rest_count++] = ext;
}

/* Records are placed 16 at a time: their slots are fetched into the cache together, then their
 * elements, so that memory is waited for once a batch rather than twice a record. */
static void report(const char* path) {
  enum { kBatch = 16 };
  const int fd = open_or_die(path, O_RDONLY);
  size_t room = 1024, count = 0, slots = 2048;
  Elem* elems = malloc(room * sizeof *elems);
  Slot* table = calloc(slots, sizeof *table);
  size_t have;
  while ((have = read_some(fd, in, kBlock / kRecord * kRecord)) >= kRecord) {
    const size_t records = have / kRecord;
    for (size_t first = 0; first < records; first += kBatch) {
      const size_t batch = records - first < kBatch ? records - first : kBatch;
      uint64_t names[kBatch];
      uint8_t lengths[kBatch];
      uint32_t exts[kBatch];
      size_t positions[kBatch];
      for (size_t b = 0; b < batch; ++b) {
        const unsigned char* r = in + (first + b) * kRecord;
        lengths[b] = r[0] > 8 ? 8 : r[0];
        names[b] = 0;
        memcpy(&names[b], r + 1, lengths[b]);
        const uint8_t ext_length = r[9] > 3 ? 3 : r[9];
        exts[b] = (uint32_t)ext_length << 24;
        for (int i = 0; i < ext_length; ++i) exts[b] |= (uint32_t)r[10 + i] << (8 * i);
        __builtin_prefetch(&table[home_slot(names[b], lengths[b], slots)]);
      }
      for (size_t b = 0; b < batch; ++b) {
        const size_t slot = probe(table, slots, names[b], lengths[b]);
        if (table[slot].position) {
          positions[b] = table[slot].position - 1;
        } else {
          if (count == room) elems = realloc(elems, (room *= 2) * sizeof *elems);
          memset(&elems[count], 0, sizeof elems[count]);
          elems[count].name = names[b];
          elems[count].length = lengths[b];
          table[slot] = (Slot){names[b], (uint32_t)(count + 1), lengths[b]};
          positions[b] = count++;
          if (count * 2 > slots) {
            free(table);
            slots *= 2;
            table = calloc(slots, sizeof *table);
            for (size_t i = 0; i < count; ++i) {
              table[probe(table, slots, elems[i].name, elems[i].length)] =
                  (Slot){elems[i].name, (uint32_t)(i + 1), elems[i].length};
            }
          }
        }
        __builtin_prefetch(&elems[positions[b]]);
      }
      for (size_t b = 0; b < batch; ++b) add_ext(&elems[positions[b]], exts[b]);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const Elem* e = &elems[i];
    if (e->count + e->rest_count <= 2) continue;
    put(&e->name, e->length);
    put(" ( ", 3);
    for (uint32_t k = 0; k < e->count + e->rest_count; ++k) {
      const uint32_t ext = k < 4 ? e->first[k] : e->rest[k - 4];
      out[used++] = '.';
      put(&ext, ext >> 24);
      out[used++] = ' ';
    }
    put(")\r\n", 3);
    if (used >= kOutBlock) flush_out();
  }
  flush_out();
  close(fd);
}

/* ---- Deletion of record 1 ---------------------------------------------------------------- */

static void delete_first(const char* path) {
  const int fd = open_or_die(path, O_RDONLY);
  char scratch[4096];
  const int target = begin_file(path, scratch);
  struct stat info;
  if (fstat(fd, &info) != 0) die("fstat");
  const size_t records = (size_t)info.st_size / kRecord;
  size_t offset = kRecord, end = records * kRecord;
  while (offset < end) {
    const size_t size =
        end - offset < kBlock / kRecord * kRecord ? end - offset : kBlock / kRecord * kRecord;
    if (pread(fd, in, size, (off_t)offset) != (ssize_t)size) die("pread");
    if (write(target, in, size) != (ssize_t)size) die("write");
    offset += size;
  }
  close(fd);
  commit_file(target, scratch, path);
}

/* ---- The test data ----------------------------------------------------------------------- */

static uint64_t random_state;

static uint32_t next_random(void) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(random_state >> 33);
}

static const char* const kExts[] = {"txt", "doc", "htm", "exe", "dat", "bin", "c",
                                    "h",   "",    "cpp", "md",  "log", "jpg", "zip"};

/* Name j: 3 to 8 characters, Latin or (every other name) Cyrillic letters and digits. */
static size_t make_name(uint32_t j, unsigned char* name) {
  uint64_t saved = random_state;
  random_state = j * 0x9E3779B97F4A7C15ull + 7;
  const size_t length = 3 + next_random() % 6;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t pick = next_random() % 36;
    if (pick >= 26) {
      name[i] = (unsigned char)('0' + pick - 26);
    } else if (j % 2) {
      name[i] = (unsigned char)(0xE0 + pick % 32); /* а to я */
    } else {
      name[i] = (unsigned char)('a' + pick);
    }
  }
  random_state = saved;
  return length;
}

static void generate(unsigned long count, const char* catalogue, const char* cards) {
  const int records_fd = open_or_die(catalogue, O_WRONLY | O_CREAT | O_TRUNC);
  const int cards_fd = open_or_die(cards, O_WRONLY | O_CREAT | O_TRUNC);
  static char record_block[kBlock];
  size_t record_used = 0;
  const uint32_t names = count / 5 ? (uint32_t)(count / 5) : 1;
  random_state = count;
  for (unsigned long i = 0; i < count; ++i) {
    const uint32_t j = next_random() % names;
    unsigned char r[kRecord] = {0};
    r[0] = (unsigned char)make_name(j, r + 1);
    const char* ext = kExts[(j + next_random() % (1 + j % 6)) % 14];
    r[9] = (unsigned char)strlen(ext);
    memcpy(r + 10, ext, r[9]);
    r[14] = (unsigned char)(1 + next_random() % 28);
    r[15] = (unsigned char)(1 + next_random() % 12);
    const unsigned year = 1990 + next_random() % 41, size = next_random() % 65536;
    r[16] = (unsigned char)year;
    r[17] = (unsigned char)(year >> 8);
    r[18] = (unsigned char)size;
    r[19] = (unsigned char)(size >> 8);
    memcpy(record_block + record_used, r, kRecord);
    record_used += kRecord;
    if (record_used + kRecord > sizeof record_block) {
      if (write(records_fd, record_block, record_used) != (ssize_t)record_used) die("write");
      record_used = 0;
    }
    put_card(r);
    if (used >= kBlock) {
      out_fd = cards_fd;
      flush_out();
    }
  }
  if (write(records_fd, record_block, record_used) != (ssize_t)record_used) die("write");
  out_fd = cards_fd;
  flush_out();
  close(records_fd);
  close(cards_fd);
}

int main(int argc, char** argv) {
  init_pairs();
  init_utf8();
  init_spelt();
  const char* what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "nothing") == 0) return 0;
  if (strcmp(what, "generate") == 0 && argc == 5) {
    generate(strtoul(argv[2], NULL, 10), argv[3], argv[4]);
  } else if (strcmp(what, "list") == 0 && argc == 3) {
    list(argv[2], 0);
  } else if (strcmp(what, "list-utf8") == 0 && argc == 3) {
    list(argv[2], 1);
  } else if (strcmp(what, "export") == 0 && argc == 4) {
    export(argv[2], argv[3]);
  } else if (strcmp(what, "import") == 0 && argc == 4) {
    import(argv[2], argv[3]);
  } else if (strcmp(what, "report") == 0 && argc == 3) {
    report(argv[2]);
  } else if (strcmp(what, "delete") == 0 && argc == 3) {
    delete_first(argv[2]);
  } else {
    fprintf(stderr, "usage: see the comment at the top of bench/floor.c\n");
    return 2;
  }
  return 0;
}
