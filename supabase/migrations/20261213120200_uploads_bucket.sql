-- The private bucket for dropped images and videos. The app stores each file at
-- "<user id>/<new id>.<extension>"; a user reaches only the objects under their own folder.
insert into storage.buckets (id, name, public, file_size_limit)
values ('uploads', 'uploads', false, 52428800) -- 50 MB, the app's own limit
on conflict (id) do update
    set public = excluded.public, file_size_limit = excluded.file_size_limit;

create policy "uploads: users add to their folder" on storage.objects
    for insert to authenticated
    with check (bucket_id = 'uploads'
                and (storage.foldername(name))[1] = (select auth.uid())::text);

create policy "uploads: users read their folder" on storage.objects
    for select to authenticated
    using (bucket_id = 'uploads'
           and (storage.foldername(name))[1] = (select auth.uid())::text);

create policy "uploads: users delete from their folder" on storage.objects
    for delete to authenticated
    using (bucket_id = 'uploads'
           and (storage.foldername(name))[1] = (select auth.uid())::text);
