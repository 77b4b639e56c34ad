-- The user's library: projects (a tree), the profile with the look of the All bubble, saved
-- items and their filing into projects. Every row belongs to one user, and row-level security
-- keeps it theirs: requests carry the user's JWT and run as the role "authenticated"; signed-out
-- requests ("anon") reach nothing.

-- Projects ---------------------------------------------------------------------------------------

create table public.projects (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    parent_id uuid,
    title text not null check (btrim(title) <> ''),
    color text check (color ~ '^#[0-9A-Fa-f]{6}$'),
    emoji text,
    image_url text,
    position bigint not null default 0,
    created_at timestamptz not null default now(),
    -- A parent is another of the owner's own projects.
    constraint projects_id_owner_key unique (id, owner_id),
    constraint projects_parent_fkey foreign key (parent_id, owner_id)
        references public.projects (id, owner_id) on delete cascade,
    constraint projects_not_own_parent check (parent_id <> id)
);

create index projects_owner_position_idx on public.projects (owner_id, position);
create index projects_parent_idx on public.projects (parent_id);

-- Profiles ---------------------------------------------------------------------------------------

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    all_label text,
    all_color text check (all_color ~ '^#[0-9A-Fa-f]{6}$'),
    all_emoji text,
    all_image_url text,
    created_at timestamptz not null default now()
);

-- Every account gets its profile row when it is created. The auth service inserts users with a
-- role that has no rights on this schema, so the function runs as its owner, with an empty
-- search path so that nothing but the qualified names below can be reached.
create function public.create_profile_for_new_user()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
    insert into public.profiles (id) values (new.id) on conflict (id) do nothing;
    return new;
end;
$$;

revoke all on function public.create_profile_for_new_user() from public, anon, authenticated;

create trigger create_profile_after_sign_up
    after insert on auth.users
    for each row execute function public.create_profile_for_new_user();

-- Accounts made before this migration.
insert into public.profiles (id) select id from auth.users on conflict (id) do nothing;

-- Items ------------------------------------------------------------------------------------------

-- Uploaded images and videos ("storage_path" in the bucket "uploads", always under the owner's
-- folder) and links (created by the save procedures).
create table public.items (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    kind text not null check (kind in ('image', 'video', 'link')),
    storage_path text,
    mime_type text,
    title text,
    status text not null default 'pending',
    url text,
    canonical_url text,
    platform text,
    text text,
    created_at timestamptz not null default now(),
    constraint items_link_has_url check (kind <> 'link' or url is not null),
    constraint items_file_has_object check (kind = 'link' or storage_path is not null),
    constraint items_object_in_owner_folder
        check (storage_path is null or split_part(storage_path, '/', 1) = user_id::text)
);

create index items_user_created_idx on public.items (user_id, created_at desc);

-- Filing ---------------------------------------------------------------------------------------

create table public.project_items (
    project_id uuid not null references public.projects (id) on delete cascade,
    item_id uuid not null references public.items (id) on delete cascade,
    added_by uuid not null default auth.uid() references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (project_id, item_id)
);

create index project_items_item_idx on public.project_items (item_id);

-- Access -----------------------------------------------------------------------------------------

-- Only signed-in users reach the tables, and only through the policies below. Supabase grants
-- every role everything on new tables in "public" by default; these grants say what is meant.
revoke all on public.projects, public.profiles, public.items, public.project_items
    from public, anon, authenticated;
grant select, insert, update, delete on public.projects to authenticated;
grant select, update on public.profiles to authenticated;
grant select, insert, update, delete on public.items to authenticated;
grant select, insert, delete on public.project_items to authenticated;

alter table public.projects enable row level security;
alter table public.profiles enable row level security;
alter table public.items enable row level security;
alter table public.project_items enable row level security;

-- "(select auth.uid())" is evaluated once per statement, not once per row.

create policy "owners read their projects" on public.projects
    for select to authenticated using (owner_id = (select auth.uid()));
create policy "owners create projects" on public.projects
    for insert to authenticated with check (owner_id = (select auth.uid()));
create policy "owners change their projects" on public.projects
    for update to authenticated
    using (owner_id = (select auth.uid())) with check (owner_id = (select auth.uid()));
create policy "owners delete their projects" on public.projects
    for delete to authenticated using (owner_id = (select auth.uid()));

create policy "users read their profile" on public.profiles
    for select to authenticated using (id = (select auth.uid()));
create policy "users change their profile" on public.profiles
    for update to authenticated
    using (id = (select auth.uid())) with check (id = (select auth.uid()));

create policy "owners read their items" on public.items
    for select to authenticated using (user_id = (select auth.uid()));
create policy "owners create items" on public.items
    for insert to authenticated with check (user_id = (select auth.uid()));
create policy "owners change their items" on public.items
    for update to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy "owners delete their items" on public.items
    for delete to authenticated using (user_id = (select auth.uid()));

-- A filing is the user's when both the item and the project are theirs. The helper lives in a
-- schema the API does not serve.
create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to authenticated;

create function private.owns_item_and_project(p_item uuid, p_project uuid)
returns boolean
language sql
stable
security invoker
set search_path = ''
as $$
    select exists (select 1 from public.items
                   where id = p_item and user_id = (select auth.uid()))
       and exists (select 1 from public.projects
                   where id = p_project and owner_id = (select auth.uid()));
$$;

revoke all on function private.owns_item_and_project(uuid, uuid) from public;
grant execute on function private.owns_item_and_project(uuid, uuid) to authenticated;

create policy "owners read their filings" on public.project_items
    for select to authenticated using (private.owns_item_and_project(item_id, project_id));
create policy "owners file their items" on public.project_items
    for insert to authenticated
    with check (added_by = (select auth.uid())
                and private.owns_item_and_project(item_id, project_id));
create policy "owners unfile their items" on public.project_items
    for delete to authenticated using (private.owns_item_and_project(item_id, project_id));
