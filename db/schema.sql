-- Tavro Timetable: tables, keys and indexes.
--
-- Applied by tavro-backend at start (again whenever a db/*.sql file changes) and unchanged to a hosted
-- project, where the roles `anon`/`authenticated`, the `auth` schema and `auth.users` already exist.
-- Every statement is idempotent.
--
-- Rules kept throughout:
--   * ids are uuid with gen_random_uuid(); school-bound rows carry school_id → schools (cascade).
--   * documents whose key order the user sees or that are written back are `json`, never `jsonb`.
--   * lists (ids, work days, period numbers) are PostgreSQL arrays: they come back as JSON arrays in
--     stored order.

-- What is created from here on starts closed: a function runs only for the roles it is granted to
-- (functions.sql ends with the grants), and the request roles hold no table right that policies.sql does
-- not grant. A function's default EXECUTE for PUBLIC can only be taken back for all schemas at once.
alter default privileges revoke execute on functions from public;
alter default privileges in schema public revoke execute on functions from anon, authenticated;
alter default privileges in schema public revoke all on tables from anon, authenticated;

create table if not exists public.schools (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null unique references auth.users (id) on delete cascade,
  name text not null,
  logo_url text,
  state_logo_url text,
  principal_name text,
  vice_principal_name text,
  district_name text,
  educational_stage text,
  work_days text[] default array['الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس'],
  periods_count int default 7,
  periods_timings json default '{}',
  breaks_count int default 0,
  breaks_timings json default '{}',
  breaks_after_periods int[] default '{}',
  branding_color text default '#0056b3',
  active_schedule_version int not null default 1
    constraint schools_active_schedule_version_check check (active_schedule_version between 1 and 3),
  show_teacher_schedule_in_app boolean default true,
  schedule_versions_config json,
  report_style json,
  student_access_prefix text unique
    constraint schools_student_access_prefix_check check (student_access_prefix ~ '^[0-9]{5}$'),
  created_at timestamptz not null default now()
);

-- The teacher app signs teachers in by number, so a number may belong to one teacher across all schools.
-- Same rule as the client: digits only; 966 + 7 or more digits stays; a leading 0 with 9 or more digits
-- becomes 966. Only numbers the teacher app can use (9 digits or more) are held unique.
create or replace function public.tavro_normalize_phone(phone text)
returns text
language sql
immutable
parallel safe
as $$
  select case
    when d = '' then null
    when d like '966%' and length(d) >= 10 then d
    when d like '0%' and length(d) >= 9 then '966' || substr(d, 2)
    else d
  end
  from (select regexp_replace(coalesce(phone, ''), '[^0-9]', '', 'g') as d) as digits
$$;

create table if not exists public.teachers (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  color text default '#FFFFFF',
  target_periods_per_week int default 24,
  max_periods_per_day int default 6,
  display_order int,
  unavailable_slots json default '{}',
  subject_ids text[] default '{}',
  subjects_id uuid,
  is_timetable_locked boolean default false,
  notes text,
  phone text,
  login_pin text,
  pin_hash text,
  is_department_head boolean default false,
  department_head_subject_ids text[] default '{}',
  created_at timestamptz not null default now()
);
create unique index if not exists teachers_phone_normalized_unique
  on public.teachers (public.tavro_normalize_phone(phone))
  where length(public.tavro_normalize_phone(phone)) >= 9;

create table if not exists public.subjects (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  default_color text default '#FF5733',
  image_url text,
  display_order int,
  created_at timestamptz not null default now()
);

-- The operator's catalogue, common to all schools.
create table if not exists public.subjects_fixed (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  default_color text default '#FF5733',
  image_url text,
  display_order int,
  created_at timestamptz not null default now()
);

create table if not exists public.classes (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  display_order int,
  created_at timestamptz not null default now()
);

create table if not exists public.classrooms (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  room_type text default 'normal',
  max_concurrent_lessons int default 999,  -- 999: no limit
  display_order int,
  created_at timestamptz not null default now()
);

-- A lesson is one line of the study plan of one schedule version.
create table if not exists public.lessons (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  subject_id uuid not null references public.subjects (id),
  teacher_id uuid,  -- null: vacant
  class_ids text[] default '{}',
  is_merged_classes boolean default false,
  periods_count int default 1,  -- blocks per week
  duration int default 1,       -- periods per block
  weekly_lessons int generated always as (coalesce(periods_count, 1) * coalesce(duration, 1)) stored,
  required_room_type text default 'normal',
  -- A classroom still named by a lesson or a slot cannot be deleted (23503) until the reference is cleared.
  specific_room_id uuid references public.classrooms (id),
  display_order int default 0,
  partner_teacher_id uuid,
  partner_lesson_indices int[],  -- null: the partner teaches every block
  schedule_version int not null default 1,
  created_at timestamptz not null default now()
);
create index if not exists lessons_school_version_idx on public.lessons (school_id, schedule_version);
create index if not exists lessons_subject_idx on public.lessons (subject_id);

create table if not exists public.schedule_slots (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  lesson_id uuid references public.lessons (id) on delete cascade,
  day_index int not null,
  period_index int not null,
  assigned_room_id uuid references public.classrooms (id),
  schedule_version int not null,
  is_locked boolean not null default false
);
create index if not exists schedule_slots_school_version_idx on public.schedule_slots (school_id, schedule_version);
create index if not exists schedule_slots_lesson_idx on public.schedule_slots (lesson_id);
create index if not exists schedule_slots_room_idx on public.schedule_slots (assigned_room_id);

-- A teacher's availability for schedule versions 2 and 3 (version 1 keeps it on the teachers row).
create table if not exists public.teacher_schedule_overrides (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  teacher_id uuid not null,
  schedule_version int not null,
  unavailable_slots json default '{}',
  is_timetable_locked boolean default false,
  constraint teacher_schedule_overrides_school_teacher_version_key unique (school_id, teacher_id, schedule_version)
);

create table if not exists public.schedule_statistics (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  schedule_version int,
  snapshot_id uuid,
  calculated_at timestamptz not null default now(),
  total_lessons int default 0,
  assigned_lessons int default 0,
  unassigned_lessons int default 0,
  total_conflicts int default 0,
  teacher_conflicts int default 0,
  class_conflicts int default 0,
  room_conflicts int default 0,
  total_teachers int default 0,
  total_classes int default 0,
  total_rooms int default 0,
  teachers_stats json,
  classes_stats json,
  rooms_utilization json,
  periods_distribution json,
  days_distribution json
);
create index if not exists schedule_statistics_school_idx on public.schedule_statistics (school_id, calculated_at desc);

create table if not exists public.schedule_snapshots (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  description text,
  schedule_version int,
  snapshot_data json,  -- the slot rows of the copy
  created_by text,
  is_backup boolean default false,
  metadata json,
  created_at timestamptz not null default now()
);
create index if not exists schedule_snapshots_school_idx on public.schedule_snapshots (school_id);

-- Substitution records outlive timetable saves and teacher deletions: no foreign keys to either.
create table if not exists public.teacher_absences (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  teacher_id uuid,
  absence_date date,
  absence_type text default 'full',
  affected_periods json,
  reason text,
  status text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists teacher_absences_school_idx on public.teacher_absences (school_id, absence_date);

create table if not exists public.substitute_assignments (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  absence_id uuid,
  original_teacher_id uuid,
  substitute_teacher_id uuid,
  slot_id uuid,
  status text,
  notes text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists substitute_assignments_school_idx on public.substitute_assignments (school_id);

create table if not exists public.lesson_swaps (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  first_slot_id uuid,
  second_slot_id uuid,
  swap_date date,
  reason text,
  status text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists lesson_swaps_school_idx on public.lesson_swaps (school_id);

create table if not exists public.teacher_notifications (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  recipient_teacher_id uuid,
  kind text,
  title text,
  body text,
  metadata json,
  created_at timestamptz not null default now()
);
create index if not exists teacher_notifications_school_idx on public.teacher_notifications (school_id);

create table if not exists public.schedule_notification_logs (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  schedule_version int,
  title text,
  message text,
  kind text,
  target_scope text,
  target_class_id text,
  sent_count int default 0,
  requested_teachers_count int default 0,
  sent_students_count int default 0,
  requested_students_count int default 0,
  created_by text,
  created_at timestamptz not null default now()
);
create index if not exists schedule_notification_logs_school_idx on public.schedule_notification_logs (school_id);

-- The teacher app's student accounts; this application only reads them.
create table if not exists public.student_view_accounts (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  scope text,  -- 'all', 'class' or null (= all)
  class_id text,
  is_active boolean default true,
  created_at timestamptz not null default now()
);
create index if not exists student_view_accounts_school_idx on public.student_view_accounts (school_id);

-- Sign-in accounts of the school app's administrators; written only by the manage-school-app-admin function.
create table if not exists public.school_app_admins (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  user_id uuid references auth.users (id) on delete cascade,
  full_name text,
  username text not null unique,
  role text not null default 'assistant'
    constraint school_app_admins_role_check check (role in ('manager', 'assistant')),
  created_at timestamptz not null default now()
);
create index if not exists school_app_admins_school_idx on public.school_app_admins (school_id);

create table if not exists public.contact_messages (
  id uuid primary key default gen_random_uuid(),
  user_email text not null,
  subject text,
  message text,
  is_read boolean default false,
  reply text,
  replied_at timestamptz,
  replied_by text,
  created_at timestamptz not null default now()
);

-- References between a school's rows stay inside that school. A foreign key alone would accept another
-- school's id, and then answer differently for an id that exists elsewhere than for one that exists nowhere.
-- These checks refuse both alike, with the foreign key's own error (23503), before the key is looked at.
-- They run as the table owner so that row-level security hides nothing from them.
create or replace function public.tavro_refuse_foreign_reference(tbl text, col text, ref_table text, ref_id uuid)
returns void
language plpgsql
set search_path = ''
as $$
begin
  raise exception 'insert or update on table "%" violates foreign key constraint "%"', tbl, tbl || '_' || col || '_fkey'
    using errcode = '23503', detail = format('Key (%s)=(%s) is not present in table "%s".', col, ref_id, ref_table);
end
$$;
revoke execute on function public.tavro_refuse_foreign_reference(text, text, text, uuid) from public, anon, authenticated;

create or replace function public.tavro_lessons_same_school()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if new.subject_id is not null and not exists (
      select 1 from public.subjects r where r.id = new.subject_id and r.school_id = new.school_id) then
    perform public.tavro_refuse_foreign_reference('lessons', 'subject_id', 'subjects', new.subject_id);
  end if;
  if new.specific_room_id is not null and not exists (
      select 1 from public.classrooms r where r.id = new.specific_room_id and r.school_id = new.school_id) then
    perform public.tavro_refuse_foreign_reference('lessons', 'specific_room_id', 'classrooms', new.specific_room_id);
  end if;
  return new;
end
$$;

create or replace function public.tavro_schedule_slots_same_school()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if new.lesson_id is not null and not exists (
      select 1 from public.lessons r where r.id = new.lesson_id and r.school_id = new.school_id) then
    perform public.tavro_refuse_foreign_reference('schedule_slots', 'lesson_id', 'lessons', new.lesson_id);
  end if;
  if new.assigned_room_id is not null and not exists (
      select 1 from public.classrooms r where r.id = new.assigned_room_id and r.school_id = new.school_id) then
    perform public.tavro_refuse_foreign_reference('schedule_slots', 'assigned_room_id', 'classrooms',
                                                  new.assigned_room_id);
  end if;
  return new;
end
$$;

create or replace trigger lessons_same_school
  before insert or update of school_id, subject_id, specific_room_id on public.lessons
  for each row execute function public.tavro_lessons_same_school();

create or replace trigger schedule_slots_same_school
  before insert or update of school_id, lesson_id, assigned_room_id on public.schedule_slots
  for each row execute function public.tavro_schedule_slots_same_school();

-- The cover look-ups of one date: assignments by their absence, a day's slots of a version, and the
-- lessons of the absent teachers.
create index if not exists substitute_assignments_absence_idx on public.substitute_assignments (school_id, absence_id);
create index if not exists substitute_assignments_created_idx on public.substitute_assignments (school_id, created_at);
create index if not exists schedule_slots_school_version_day_idx on public.schedule_slots (school_id, schedule_version, day_index);
create index if not exists lessons_school_teacher_idx on public.lessons (school_id, teacher_id);
