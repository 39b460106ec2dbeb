/*
 * Makes the pthread mutex recursive, so a thread holding it can lock it again.
 */
#include <foundation/KyMutex.h>

void KyMutex::init()
{
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void KyMutex::destroy() { pthread_mutex_destroy(&mutex); }
