-- What a Supabase project provides before its migrations run, reduced to what the migrations and
-- the SQL tests touch: the API roles and their default rights, the auth schema with its users and
-- the JWT-claim helpers, the storage schema with buckets, objects and the folder helper, and the
-- "extensions" schema that holds pgTAP.

create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;
create role supabase_auth_admin nologin noinherit;

grant usage on schema public to anon, authenticated, service_role;
-- The API roles get every right on what the migration role creates in "public", as on a real
-- project; the migrations must take away what they do not mean to give.
alter default privileges in schema public
    grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public
    grant all on functions to anon, authenticated, service_role;
alter default privileges in schema public
    grant all on sequences to anon, authenticated, service_role;

create schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;
alter database postgres set search_path = "$user", public, extensions;

-- Auth -------------------------------------------------------------------------------------------

create schema auth;
grant usage on schema auth to anon, authenticated, service_role;

create table auth.users (
    instance_id uuid,
    id uuid primary key,
    aud text,
    role text,
    email text unique,
    raw_user_meta_data jsonb,
    created_at timestamptz not null default now(),
    updated_at timestamptz
);
grant all on auth.users to supabase_auth_admin;

-- The API sets "request.jwt.claims" to the request's JWT claims for the length of a request.
create function auth.jwt()
returns jsonb
language sql
stable
as $$
    select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb;
$$;

create function auth.uid()
returns uuid
language sql
stable
as $$
    select nullif(auth.jwt() ->> 'sub', '')::uuid;
$$;

create function auth.role()
returns text
language sql
stable
as $$
    select auth.jwt() ->> 'role';
$$;

-- Storage ----------------------------------------------------------------------------------------

create schema storage;
grant usage on schema storage to anon, authenticated, service_role;

create table storage.buckets (
    id text primary key,
    name text not null unique,
    owner uuid,
    public boolean not null default false,
    file_size_limit bigint,
    allowed_mime_types text[],
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table storage.objects (
    id uuid primary key default gen_random_uuid(),
    bucket_id text references storage.buckets (id),
    name text,
    owner uuid,
    metadata jsonb,
    path_tokens text[] generated always as (string_to_array(name, '/')) stored,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    unique (bucket_id, name)
);

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;
grant all on storage.buckets, storage.objects to anon, authenticated, service_role;

-- The folders of an object name: every "/"-separated piece but the last.
create function storage.foldername(name text)
returns text[]
language sql
immutable
as $$
    select pieces[1:cardinality(pieces) - 1] from string_to_array(name, '/') as pieces;
$$;
