#pragma once
// Job managers: worker threads with a queue each. Jobs are queued by their owner, run on the
// manager's thread and handed back for release on the thread that calls
// cpujobs::free_stopped_job_managers. Manager ids are slot indices of a table that exists only
// between cpujobs::init and cpujobs::term; the id INLINE_JOB_MGR runs a job at once on the caller.
#include <stdint.h>

namespace cpujobs
{
inline constexpr int INLINE_JOB_MGR = -777;
inline constexpr int VIRTUAL_JOB_MGR_SLOTS = 88;

class IJob
{
public:
  IJob() = default;
  virtual ~IJob() = default;
  IJob(const IJob &) = delete;
  IJob &operator=(const IJob &) = delete;

  virtual void doJob() = 0;
  // Called once the owner takes the finished job back; typically deletes it.
  virtual void releaseJob() {}
  virtual unsigned getJobTag() { return 0; }

  IJob *next = nullptr; // a job is in at most one queue or list at a time
  int needRelease = 0;  // set by add_job
};

// cores <= 0: the number of online processors. Ignored while the table exists.
void init(int cores = -1);
// Stops every manager (cancel_queued: after the running job, else once the queue is empty),
// waits for them and frees the table. A positive time-out that runs out leaves the table in
// place; timeout_ms <= 0 waits for as long as the managers take.
void term(bool cancel_queued, int timeout_ms = 1000);
int get_core_count();
bool is_inited();

bool start_job_manager(int index, int stack_size, const char *name = nullptr, int priority = 0);
// The new slot's index, or -1. core_mask has no effect on this platform.
int create_virtual_job_manager(int stack_size, unsigned core_mask, const char *name = nullptr, int priority = 0);
bool stop_job_manager(int index, bool finish_queued);
void destroy_virtual_job_manager(int index, bool finish_queued);

// False (and the caller keeps the job) when the manager is not running.
bool add_job(int manager, IJob *job, bool insert_after_current = false, bool need_release = true);
// Releases finished jobs and reclaims the slots of ended managers; call on the owner's thread.
void free_stopped_job_managers();
void reset_job_queue(int manager, bool release_now);
void remove_jobs_by_tag(int manager, unsigned tag, bool release_now);

bool is_job_manager_busy(int manager);
bool is_job_queued(int manager, IJob *job);
bool is_job_pending_release(int manager, IJob *job);
bool is_job_manager_thread();
bool is_job_manager_stopping(int manager);
// The slot's stored stack size (twice the requested one) and thread name; 0 / null when the
// slot is free.
int get_job_manager_stack_size(int manager);
const char *get_job_manager_name(int manager);
} // namespace cpujobs
