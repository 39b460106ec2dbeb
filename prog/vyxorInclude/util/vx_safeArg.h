#pragma once
// Typed argument records for the engine's printf. Callers pass an array of SafeFmtArg and
// its count instead of C varargs, so a format can never read past the arguments it was given.
//
// Format forms beyond printf's: "%@" prints any argument in its own fixed form (vectors,
// boxes, matrices and colours included); "%~p2", "%~p3", "%~p4", "%~bb2", "%~bb3", "%~tm",
// "%~c4", "%~c3" do the same but only for the named kinds. A conversion with no argument left
// prints as "~(<conversion>)~", and so does one the C library could misread ("%n", positional
// arguments, widths or precisions above 65536); a kind that doesn't suit a conversion prints in
// its default form. Output never passes the buffer's size.
#include <math/vx_color.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <concepts>
#include <string>
#include <type_traits>

struct Point2;
struct Point3;
struct Point4;
struct IPoint2;
struct IPoint3;
struct IPoint4;
struct TMatrix;
struct BBox2;
struct BBox3;
struct IBBox2;
struct IBBox3;

struct SafeFmtArg
{
  enum Kind : int32_t
  {
    KIND_NONE = 0,
    KIND_STR = 1,      // const char *s
    KIND_INT = 2,      // int64_t i
    KIND_DOUBLE = 3,   // double d
    KIND_E3DCOLOR = 4, // packed colour in the low 32 bits of u
    KIND_PTR = 5,      // const void *p
    KIND_COLOR4 = 6,   // kinds 6..18: p is the address of the caller's value
    KIND_COLOR3 = 7,
    KIND_POINT2 = 8,
    KIND_POINT3 = 9,
    KIND_POINT4 = 10,
    KIND_IPOINT2 = 11,
    KIND_IPOINT3 = 12,
    KIND_IPOINT4 = 13,
    KIND_TMATRIX = 14,
    KIND_BBOX2 = 15,
    KIND_BBOX3 = 16,
    KIND_IBBOX2 = 17,
    KIND_IBBOX3 = 18,
    KIND_LAST = KIND_IBBOX3,
  };

  int32_t kind = KIND_NONE;
  union
  {
    const char *s;
    int64_t i;
    double d;
    const void *p;
    uint64_t u = 0;
  };

  SafeFmtArg() = default;

  // Text. Null is printed as an empty text.
  SafeFmtArg(const char *str) : kind(KIND_STR), s(str ? str : "") {}
  SafeFmtArg(const std::string &str) : kind(KIND_STR), s(str.c_str()) {}
  // String and any other object holding a C string behind str() (null or empty -> "").
  template <typename T>
  requires requires(const T &t)
  {
    {
      t.str()
      } -> std::convertible_to<const char *>;
  }
  SafeFmtArg(const T &t) : kind(KIND_STR)
  {
    const char *v = t.str();
    s = v ? v : "";
  }

  // Integers of every width (and enums) widen to 64 bits; floats to double.
  template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>) SafeFmtArg(T v) : kind(KIND_INT), i(int64_t(v)) {}
  SafeFmtArg(float v) : kind(KIND_DOUBLE), d(v) {}
  SafeFmtArg(double v) : kind(KIND_DOUBLE), d(v) {}
  SafeFmtArg(long double v) : kind(KIND_DOUBLE), d(double(v)) {}

  SafeFmtArg(E3DCOLOR c) : kind(KIND_E3DCOLOR), u(c.u) {}

  // Any other pointer prints as an address.
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) SafeFmtArg(T *ptr) : kind(KIND_PTR), p((const void *)ptr) {}
  SafeFmtArg(std::nullptr_t) : kind(KIND_PTR), p(nullptr) {}

  // Math values by reference: the value must outlive the formatting call.
  SafeFmtArg(const Color4 &v) : kind(KIND_COLOR4), p(&v) {}
  SafeFmtArg(const Color3 &v) : kind(KIND_COLOR3), p(&v) {}
  SafeFmtArg(const Point2 &v) : kind(KIND_POINT2), p(&v) {}
  SafeFmtArg(const Point3 &v) : kind(KIND_POINT3), p(&v) {}
  SafeFmtArg(const Point4 &v) : kind(KIND_POINT4), p(&v) {}
  SafeFmtArg(const IPoint2 &v) : kind(KIND_IPOINT2), p(&v) {}
  SafeFmtArg(const IPoint3 &v) : kind(KIND_IPOINT3), p(&v) {}
  SafeFmtArg(const IPoint4 &v) : kind(KIND_IPOINT4), p(&v) {}
  SafeFmtArg(const TMatrix &v) : kind(KIND_TMATRIX), p(&v) {}
  SafeFmtArg(const BBox2 &v) : kind(KIND_BBOX2), p(&v) {}
  SafeFmtArg(const BBox3 &v) : kind(KIND_BBOX3), p(&v) {}
  SafeFmtArg(const IBBox2 &v) : kind(KIND_IBBOX2), p(&v) {}
  SafeFmtArg(const IBBox3 &v) : kind(KIND_IBBOX3), p(&v) {}
};

// Writes at most size - 1 characters and always terminates (size > 0). Returns the
// characters written, without the terminator. With count 0 the format is copied verbatim.
int format_to_buffer(char *buf, int size, const char *fmt, const SafeFmtArg *args, int count);
// Characters format_to_buffer would write with unlimited room.
int format_length(const char *fmt, const SafeFmtArg *args, int count);
// Writes to a stdio stream; returns the characters written.
int format_to_file(FILE *fp, const char *fmt, const SafeFmtArg *args, int count);

// Front ends for either kind of argument list: with count >= 0, args is a SafeFmtArg array;
// with a negative count, args is the caller's va_list, which stays usable: pass &ap of a local
// va_list (or a va_copy), or a va_list parameter as it is (on x86-64 both are the same address).
int safe_vsnprintf(char *buf, int size, const char *fmt, const void *args, int count);
int safe_vfprintf(FILE *fp, const char *fmt, const void *args, int count);
// The same for a va_list passed directly.
int safe_vsnprintf(char *buf, int size, const char *fmt, va_list ap);
int safe_vfprintf(FILE *fp, const char *fmt, va_list ap);
