-- What an item may point at. A link is an http(s) address with a host, so that no client ever
-- opens "javascript:" or "file:" from a saved item; an uploaded object lies in its owner's folder
-- of the bucket, and no ".." segment leads out of it. stowy-devserver makes the same checks.

alter table public.items
    add constraint items_url_is_web_link
        check (url is null or url ~* '^https?://[^/?#[:space:]]+([/?#]|$)'),
    add constraint items_canonical_url_is_web_link
        check (canonical_url is null
               or canonical_url ~* '^https?://[^/?#[:space:]]+([/?#]|$)'),
    add constraint items_storage_path_in_owner_folder
        check (storage_path is null
               or (split_part(storage_path, '/', 1) = user_id::text
                   and length(storage_path) > length(user_id::text) + 1
                   and storage_path !~ '(^|/)\.\.(/|$)'));

-- The folder check above is the stricter form of this one.
alter table public.items drop constraint items_object_in_owner_folder;
