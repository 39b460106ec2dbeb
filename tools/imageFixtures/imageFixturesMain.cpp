// image-fixtures <folder> [size]: writes the generated test images (photo, UI art with alpha,
// gradients, flat colours) as <folder>/<name>.tga, size x size pixels (default 256).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "imageFixtures.h"

int main(int argc, char **argv)
{
  bool help = argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"));
  if (help || argc < 2 || argc > 3)
  {
    fprintf(help ? stdout : stderr, "usage: image-fixtures <folder> [size]\n       image-fixtures --help\n");
    return help ? 0 : 2;
  }
  int size = argc == 3 ? atoi(argv[2]) : 256;
  if (size < 1 || size > 16384)
  {
    fprintf(stderr, "image-fixtures: size must be 1 to 16384\n");
    return 2;
  }
  for (const fixtures::Image &im : fixtures::all(size, size))
  {
    std::string path = std::string(argv[1]) + "/" + im.name + ".tga";
    if (!fixtures::write_tga(im, path.c_str()))
    {
      fprintf(stderr, "image-fixtures: cannot write %s: %s\n", path.c_str(), strerror(errno));
      return 1;
    }
    printf("%s\n", path.c_str());
  }
  return 0;
}
