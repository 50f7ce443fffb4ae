import { Button, Spinner } from "../components";

export function LoadScreen({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  return (
    <div className="load-screen" role="status">
      {error === null ? (
        <>
          <Spinner size={28} />
          <p>Загружаем ваше пространство…</p>
        </>
      ) : (
        <>
          <h1 className="load-screen__title">Не удалось запустить интерфейс</h1>
          <p className="load-screen__error">{error}</p>
          <Button variant="primary" icon="refresh" onClick={onRetry}>
            Повторить загрузку
          </Button>
        </>
      )}
    </div>
  );
}
