/* The floor for listing and exporting a catalogue: the same bytes the program writes, produced
 * with nothing but one large read, hand formatting and one write per MiB. The benchmark checks
 * that its output equals the program's, then compares their times.
 *
 *   floor list   CATALOGUE   > listing
 *   floor export CATALOGUE   > cards      (Windows-1251)
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRecord = 20, kChunk = 1 << 20 };

static char out[kChunk + 256];
static size_t used;

static void flush_out(void) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(1, out + done, used - done);
    if (n <= 0) {
      perror("write");
      exit(1);
    }
    done += (size_t)n;
  }
  used = 0;
}

static void put(const char* text, size_t size) {
  memcpy(out + used, text, size);
  used += size;
}

static void put_number(unsigned long value, int width) {
  char digits[24];
  int length = 0;
  do {
    digits[length++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (width-- > length) out[used++] = ' ';
  while (length) out[used++] = digits[--length];
}

static void put_two(unsigned value) {
  if (value < 10) out[used++] = '0';
  put_number(value, 0);
}

static void put_name(const unsigned char* r) {
  size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  put((const char*)r + 1, name);
  out[used++] = '.';
  put((const char*)r + 10, ext);
}

static void put_date(const unsigned char* r) {
  put_two(r[14]);
  out[used++] = '.';
  put_two(r[15]);
  out[used++] = '.';
  put_number((unsigned)(r[16] | r[17] << 8), 0);
}

static void list_record(const unsigned char* r, unsigned long number) {
  size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  unsigned size = (unsigned)(r[18] | r[19] << 8);
  put_number(number, 3);
  put(") ", 2);
  put_name(r);
  for (size_t i = name + ext; i < 11; ++i) out[used++] = ' ';
  put_date(r);
  out[used++] = ' ';
  if (size < 1024) {
    put_number(size, 5);
    put("  b\r\n", 5);
  } else {
    unsigned hundredths = (size * 100 + 512) / 1024;
    if (hundredths < 1000) out[used++] = ' ';
    put_number(hundredths / 100, 0);
    out[used++] = '.';
    out[used++] = (char)('0' + hundredths / 10 % 10);
    out[used++] = (char)('0' + hundredths % 10);
    put(" Kb\r\n", 5);
  }
}

/* "Имя файла: ", "Дата создания: ", "Размер файла: " in Windows-1251. */
static const char kName[] = "\xC8\xEC\xFF \xF4\xE0\xE9\xEB\xE0: ";
static const char kDate[] = "\xC4\xE0\xF2\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF: ";
static const char kSize[] = "\xD0\xE0\xE7\xEC\xE5\xF0 \xF4\xE0\xE9\xEB\xE0: ";

static void export_record(const unsigned char* r) {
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

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "list") != 0 && strcmp(argv[1], "export") != 0)) {
    fprintf(stderr, "usage: floor list|export CATALOGUE\n");
    return 2;
  }
  const int listing = strcmp(argv[1], "list") == 0;
  int fd = open(argv[2], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    perror(argv[2]);
    return 1;
  }
  unsigned char* data = malloc((size_t)info.st_size + 1);
  size_t have = 0;
  while (have < (size_t)info.st_size) {
    ssize_t n = read(fd, data + have, (size_t)info.st_size - have);
    if (n <= 0) {
      perror("read");
      return 1;
    }
    have += (size_t)n;
  }
  unsigned long count = have / kRecord;
  for (unsigned long i = 0; i < count; ++i) {
    if (listing) {
      list_record(data + i * kRecord, i + 1);
    } else {
      export_record(data + i * kRecord);
    }
    if (used >= kChunk) flush_out();
  }
  flush_out();
  free(data);
  close(fd);
  return 0;
}
