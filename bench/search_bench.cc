// Makes the trees that bench/search_bench.sh searches, and tells which
// directory the search visits last: a pre-order walk in the order the OS
// lists each directory ends in the last subdirectory of the last
// subdirectory ... of the root.
//
//   search_bench tree DIR TOP MID LEAF FILES   DIR/tree: TOP x MID x LEAF
//       directories below the root levels, FILES files in every directory;
//       kept when DIR/tree/.complete says it has that shape
//   search_bench wide DIR N                    DIR/wide: N files, one subdirectory
//   search_bench last ROOT                     prints the last directory
//   search_bench walk ROOT NAME                the floor for a search: a tight
//       getdents64 walk of ROOT (one file system, as find -xdev), printing
//       every path whose last part is NAME in any case
//
// The file ZDKPROBE.EXE is put into the last directory of a new tree.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// With every missing parent: the base may lie below directories that a
// fresh machine does not have yet.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    MakeDir(path.substr(0, slash));
  MakeDir(path);
}

void MakeFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

void Files(const std::string& dir, int count) {
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/file%02d.txt", i);
    MakeFile(dir + name);
  }
}

std::string Sub(const std::string& dir, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "/d%02d", i);
  return dir + name;
}

// The last directory of the walk below `root`, hidden names left out.
std::string LastDirectory(std::string dir) {
  for (;;) {
    DIR* d = opendir(dir.c_str());
    if (!d) return dir;
    std::string last;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) last = path;
    }
    closedir(d);
    if (last.empty()) return dir;
    dir = last;
  }
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

int Tree(const std::string& base, int top, int mid, int leaf, int files) {
  std::string root = base + "/tree";
  std::string shape = std::to_string(top) + " " + std::to_string(mid) + " " + std::to_string(leaf) +
                      " " + std::to_string(files) + "\n";
  std::string marker = root + "/.complete";
  if (ReadAll(marker) != shape) {
    if (access(root.c_str(), F_OK) == 0) {
      std::fprintf(stderr, "%s exists with another shape; remove it first\n", root.c_str());
      return 1;
    }
    MakeDirs(base);
    MakeDir(root);
    Files(root, files);
    for (int a = 0; a < top; ++a) {
      std::string da = Sub(root, a);
      MakeDir(da);
      Files(da, files);
      for (int b = 0; b < mid; ++b) {
        std::string db = Sub(da, b);
        MakeDir(db);
        Files(db, files);
        for (int c = 0; c < leaf; ++c) {
          std::string dc = Sub(db, c);
          MakeDir(dc);
          Files(dc, files);
        }
      }
    }
    MakeFile(LastDirectory(root) + "/ZDKPROBE.EXE");
    if (FILE* f = std::fopen(marker.c_str(), "w")) {
      std::fputs(shape.c_str(), f);
      std::fclose(f);
    }
  }
  std::printf("%s\n", LastDirectory(root).c_str());
  return 0;
}

int Wide(const std::string& base, int count) {
  std::string root = base + "/wide";
  std::string marker = root + "/.complete";
  std::string shape = std::to_string(count) + "\n";
  if (ReadAll(marker) != shape) {
    MakeDirs(base);
    MakeDir(root);
    char name[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "/entry%06d.dat", i);
      MakeFile(root + name);
    }
    MakeDir(root + "/SUB");
    MakeFile(root + "/SUB/ZDKPROBE.EXE");
    if (FILE* f = std::fopen(marker.c_str(), "w")) {
      std::fputs(shape.c_str(), f);
      std::fclose(f);
    }
  }
  std::printf("%s\n", root.c_str());
  return 0;
}

struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[];
};

// One directory, already open: entries by getdents64, subdirectories by
// openat, nothing else but an fstat to stay on one file system. One buffer
// per depth, made once.
std::vector<std::vector<char>> walkBuffers;

void Walk(int fd, std::string& path, dev_t device, const char* name, size_t depth) {
  if (walkBuffers.size() <= depth) walkBuffers.emplace_back(1 << 16);
  char* buffer = walkBuffers[depth].data();
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer, walkBuffers[depth].size());
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      auto* e = reinterpret_cast<LinuxDirent64*>(buffer + at);
      at += e->reclen;
      if (e->name[0] == '.' && (!e->name[1] || (e->name[1] == '.' && !e->name[2]))) continue;
      if (strcasecmp(e->name, name) == 0) std::printf("%s/%s\n", path.c_str(), e->name);
      if (e->type != DT_DIR) continue;
      int sub = openat(fd, e->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (sub < 0) continue;
      struct stat st;
      if (fstat(sub, &st) == 0 && st.st_dev == device) {
        size_t length = path.size();
        path += '/';
        path += e->name;
        Walk(sub, path, device, name, depth + 1);
        path.resize(length);
      }
      close(sub);
    }
  }
}

int WalkTree(const std::string& root, const char* name) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return std::perror(root.c_str()), 1;
  std::string path = root;
  Walk(fd, path, st.st_dev, name, 0);
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "tree") == 0)
    return Tree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atoi(argv[6]));
  if (argc == 4 && std::strcmp(argv[1], "wide") == 0) return Wide(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "walk") == 0) return WalkTree(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "last") == 0) {
    std::printf("%s\n", LastDirectory(argv[2]).c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: search_bench tree DIR TOP MID LEAF FILES | wide DIR N | last ROOT | walk "
               "ROOT NAME\n");
  return 2;
}
