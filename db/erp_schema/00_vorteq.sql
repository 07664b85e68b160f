-- The ERP role that every connection of the server enables right after it
-- connects. Its password is bound from the server's setting when the
-- database is created, so it never sits in a file.
CREATE ROLE VORTEQ_USER IDENTIFIED BY :ROLE_PASSWORD;
-- The role of the logins that may act in the integration monitor (send
-- again, release a held sign-in); others only see it.
CREATE ROLE MOLVANTA_OPERADOR;
