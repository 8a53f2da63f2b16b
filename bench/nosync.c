/* Preloaded by bench/group_commit.py: every fsync succeeds at once, so that an append can be
 * timed without the cost of making it durable. */
int fsync(int fd) {
  (void)fd;
  return 0;
}
