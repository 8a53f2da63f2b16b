/* The floors' output: text built in a block of 1 MiB and written whole, numbers and the
 * fields of a listed record put as the program puts them. */
#ifndef FLOOR_OUT_H
#define FLOOR_OUT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void die(const char* what) {
  perror(what);
  exit(1);
}

/* ---- Output in 1 MiB blocks ------------------------------------------------------------- */

enum { kOutBlock = 1 << 20 };
static char out[kOutBlock + 4096];
static size_t used;
static int out_fd = 1;

static void flush_out(void) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(out_fd, out + done, used - done);
    if (n <= 0) die("write");
    done += (size_t)n;
  }
  used = 0;
}

static inline void put(const void* text, size_t size) {
  memcpy(out + used, text, size);
  used += size;
}

static char pairs[200]; /* "00" to "99" */

static void init_pairs(void) {
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = (char)('0' + i / 10);
    pairs[2 * i + 1] = (char)('0' + i % 10);
  }
}

/* `value` in decimal, right-aligned in `width` columns. */
static inline void put_number(unsigned long value, int width) {
  char digits[24];
  int length = 0;
  while (value >= 100) {
    const unsigned pair = (unsigned)(value % 100);
    value /= 100;
    digits[23 - length - 1] = pairs[2 * pair];
    digits[23 - length] = pairs[2 * pair + 1];
    length += 2;
  }
  if (value >= 10) {
    digits[23 - length - 1] = pairs[2 * value];
    digits[23 - length] = pairs[2 * value + 1];
    length += 2;
  } else {
    digits[23 - length] = (char)('0' + value);
    length += 1;
  }
  while (width-- > length) out[used++] = ' ';
  memcpy(out + used, digits + 24 - length, (size_t)length);
  used += (size_t)length;
}

static inline void put_two(unsigned value) {
  if (value < 100) {
    put(pairs + 2 * value, 2);
  } else {
    put_number(value, 0);
  }
}

static inline void put_name(const unsigned char* r) {
  const size_t name = r[0] > 8 ? 8 : r[0], ext = r[9] > 3 ? 3 : r[9];
  put(r + 1, name);
  out[used++] = '.';
  put(r + 10, ext);
}

static inline void put_date(const unsigned char* r) {
  put_two(r[14]);
  out[used++] = '.';
  put_two(r[15]);
  out[used++] = '.';
  put_number((unsigned)(r[16] | r[17] << 8), 0);
}

/* The size column of a listed record: bytes below 1 KiB, else KiB with two decimals. */
static inline void put_size(unsigned size) {
  if (size < 1024) {
    put_number(size, 5);
    put("  b", 3);
  } else {
    const unsigned hundredths = (size * 100 + 512) / 1024;
    if (hundredths < 1000) out[used++] = ' ';
    put_number(hundredths / 100, 0);
    out[used++] = '.';
    put(pairs + 2 * (hundredths % 100), 2);
    put(" Kb", 3);
  }
}

#endif
